// Images that fight back: special files where program files should be, links
// out of the image and in loops, odd and clashing names, a huge subvolume,
// empty and enormous files, and ELF headers whose offsets point past the
// end, before the start or back into the header. A run over them ends
// normally, never blocks, keeps its memory bounded, and gives each program
// file at most one report line of a known form.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "guardian/host.h"
#include "guardian/testing/testing_host.h"
#include "tests/robust/robust_support.h"
#include "tests/support/same_with_workers.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"
#include "tools/lib/objwriter.h"

namespace corveld::testing {
namespace {

namespace fs = std::filesystem;
using guardian::testhost::HostOp;
using tools::ElfKind;
using tools::make_file100;
using tools::make_file700;
using tools::make_file800;
using tools::NativeShape;

constexpr int kManyEntries = 100000;
constexpr int kLinksPerFile = 50000;  // below the host's limit of links to one file
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

void make_fifo(const fs::path& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

void make_socket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path) << path;
  std::copy_n(path.c_str(), path.string().size(), address.sun_path);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  close(fd);  // the socket file stays behind
}

void grow_sparse(const fs::path& path, std::uint64_t size) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0) << path;
  close(fd);
}

// The image is written once for the suite: the big subvolume alone has
// 100,000 entries (hard links to one program, so it costs no room).
class HostileImageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    tools::ImageWriter image(root());
    image.conf("node = \\SYS1\nnumber = 1\nos = H06.25\n");
    image.file("$ZRN1.LIB.GOOD", 100, make_file100({}));
    const auto good = tools::internal_local_name("$ZRN1.LIB.GOOD");

    // Special files and links in place of program files.
    const fs::path odd = image.dir("$DATA.ODD");
    make_fifo(odd / "fifo,100");
    make_socket(odd / "sock,800");
    fs::create_symlink("/dev/zero", odd / "zero,100");
    fs::create_symlink("/dev/tty", odd / "tty,800");
    fs::create_directory(odd / "dir,100");
    fs::create_symlink("self,100", odd / "self,100");
    fs::create_symlink("loopb,100", odd / "loopa,100");
    fs::create_symlink("loopa,100", odd / "loopb,100");
    fs::create_symlink("nowhere,100", odd / "dangling,100");
    tools::write_host_file(dir_->path() / "outside" / "prog",
                           as_text(make_file100({.libName = good})));
    fs::create_symlink(dir_->path() / "outside" / "prog", odd / "outside,100");
    // A volume that is a link to a directory outside the image.
    tools::ImageWriter elsewhere(dir_->path() / "elsewhere");
    elsewhere.file("$EXT.SUB.PROG", 100, make_file100({.libName = good}));
    fs::create_symlink(dir_->path() / "elsewhere" / "G" / "ext", root() / "G" / "ext");
    // A subvolume that links back to its own volume: the walk's depth is fixed.
    fs::create_symlink(".", odd.parent_path() / "back");

    // Names: the host's longest, bytes beyond ASCII, and two that differ in
    // case only (the first host name byte-wise is the one seen).
    const fs::path names = image.dir("$DATA.NAMES");
    tools::write_host_file(names / (std::string(251, 'a') + ",100"), "x");
    tools::write_host_file(names / "caf\xc3\xa9,100", "x");
    tools::write_host_file(names / "\xff\xfe,800", "x");
    tools::write_host_file(names / "ok,1\xff", "x");
    image.file("$DATA.NAMES.PLAIN", 100, make_file100({.libName = good}));
    tools::write_host_file(
        names / "Twin,100",
        as_text(make_file100({.libName = tools::internal_local_name("$ZRN1.LIB.UPPER")})));
    tools::write_host_file(
        names / "twin,100",
        as_text(make_file100({.libName = tools::internal_local_name("$ZRN1.LIB.LOWER")})));

    // Sizes: empty files of each code, a program grown to 6 GiB, and one
    // whose record lies beyond 4 GiB.
    image.file("$DATA.SIZES.EMPTY1", 100, std::string_view());
    image.file("$DATA.SIZES.EMPTY7", 700, std::string_view());
    image.file("$DATA.SIZES.EMPTY8", 800, std::string_view());
    grow_sparse(image.file("$DATA.SIZES.HUGE", 800, make_file800({.libName = "$ZRN1.LIB.GOOD"})),
                6 * kGiB);
    tools::write_far_native_file(image.host_path("$DATA.SIZES.FAR", "800"), ElfKind::k800,
                                 {.libName = "$ZRN1.LIB.GOOD"}, 5 * kGiB);

    // ELF headers whose record offset points past the end, before the
    // start, at the header itself and at the program header table; a
    // table that claims 32767 entries; a file cut inside its table.
    struct Bad {
      const char* name;
      std::uint64_t offset700;
      std::uint64_t offset800;
    };
    for (const Bad& bad : {Bad{"BEYOND", kGiB, 1000 * kGiB}, Bad{"NEG", 0xFFFFFF00, ~0xFFULL},
                           Bad{"SELF", 0, 0}, Bad{"TABLE", 52, 64}}) {
      image.file(std::string("$DATA.ELF.") + bad.name, 700,
                 make_file700({.libName = "$ZRN1.LIB.GOOD", .infoOffset = bad.offset700}));
      image.file(std::string("$DATA.ELF.") + bad.name + "8", 800,
                 make_file800({.libName = "$ZRN1.LIB.GOOD", .infoOffset = bad.offset800}));
    }
    image.file("$DATA.ELF.MANY", 800, make_file800({.phnum = 0x7FFF}));
    image.file("$DATA.ELF.CUT", 800, make_file800({.libName = "$ZRN1.LIB.GOOD", .size = 80}));
    image.file("$DATA.ELF.MANY7", 700, make_file700({.phnum = 0x7FFF}));

    // The big subvolume.
    const fs::path many = image.dir("$BIG.MANY");
    const std::string program = as_text(make_file100({.libName = good}));
    fs::path source;
    for (int i = 0; i < kManyEntries; ++i) {
      const fs::path path = many / ("f" + std::to_string(i) + ",100");
      if (i % kLinksPerFile == 0) {
        tools::write_host_file(path, program);
        source = path;
      } else {
        ASSERT_EQ(::link(source.c_str(), path.c_str()), 0) << path;
      }
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static fs::path root() { return dir_->path() / "image"; }
  static std::string as_text(const tools::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
  }
  static void set_os(std::string_view os) {
    tools::ImageWriter(root()).conf("node = \\SYS1\nnumber = 1\nos = " + std::string(os) + "\n");
  }

  static TempDir* dir_;
};

TempDir* HostileImageTest::dir_ = nullptr;

// A report line for a program and its library, and an error line.
std::string library_line(std::string_view program, std::string_view library,
                         std::string_view warning = {}) {
  std::string line(program);
  line.resize(std::max<std::size_t>(line.size(), 30), ' ');
  line += "->  ";
  line += library;
  if (!warning.empty()) line += "  * WARNING   " + std::string(warning);
  return line;
}

std::string error_line(std::string_view file, std::string_view message) {
  std::string line = "Can't open " + std::string(file);
  line.resize(42, ' ');
  return line + std::string(message);
}

constexpr std::string_view kWrongCode = "File has wrong file code";

bool is_name(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '#' || c == '.' ||
           c == '\\';
  });
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A line of the report's file part: a program with its library, an error
// line, the PAK line or an end message.
bool known_line_form(std::string_view line) {
  static constexpr std::string_view kWarnings[] = {"", "  * WARNING   Lib file does not exist",
                                                   "  * WARNING   Lib is on a remote system"};
  if (line.starts_with("$")) {
    const std::size_t arrow = line.find("->  ");
    if (arrow < 30 || arrow == std::string_view::npos) return false;
    if (!is_name(trim_blanks(line.substr(0, arrow)))) return false;
    const std::string_view rest = line.substr(arrow + 4);
    const std::string_view library = rest.substr(0, rest.find(' '));
    return is_name(library) && std::find(std::begin(kWarnings), std::end(kWarnings),
                                         rest.substr(library.size())) != std::end(kWarnings);
  }
  if (line.starts_with("Can't open ") && line.size() > 42) {
    if (!is_name(trim_blanks(line.substr(11, 31)))) return false;
    const std::string_view message = line.substr(42);
    if (message == kWrongCode) return true;
    if (!message.starts_with("File Error: ")) return false;
    std::string_view number = message.substr(12);
    if (number.starts_with("-")) number.remove_prefix(1);
    return !number.empty() &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return line == " ->  Possibly a self extracting PAK type file" ||
         line == "*** No object with attached library found" ||
         line == "*** LIB qualifier does not match found libraries";
}

void expect_known_line_forms(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) EXPECT_TRUE(known_line_form(line)) << "[" << line << "]";
}

std::vector<std::string> lines_with(const std::vector<std::string>& lines, std::string_view text) {
  std::vector<std::string> found;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
               [text](const std::string& line) { return line.find(text) != std::string::npos; });
  return found;
}

TEST_F(HostileImageTest, WholeRunEndsNormallyWithBoundedMemory) {
  set_os("H06.25");
  const ChildRun run = run_corveld_child(root(), {"$*.*.*"});
  ASSERT_FALSE(run.timedOut) << "the run blocked or took too long";
  ASSERT_EQ(run.status, 0) << "signal " << run.signal << ": " << run.err;
  // The two links out of the image are passed over, and named.
  EXPECT_EQ(run.err,
            "corveld: passed over " + (root() / "G" / "ext").string() +
                ", a link that leaves the image (to " +
                fs::canonical(dir_->path() / "elsewhere" / "G" / "ext").string() +
                ")\ncorveld: passed over " +
                (root() / "G" / "data" / "odd" / "outside,100").string() +
                ", a link that leaves the image (to " +
                fs::canonical(dir_->path() / "outside" / "prog").string() +
                ")\ncorveld: links that leave the image are read as absent; --follow-outside "
                "follows them\n");
  RecordProperty("peak_rss_kib", std::to_string(run.peakRssKib));
  if (!kUnderSanitizer) {
    EXPECT_LT(run.peakRssKib, 64 * 1024) << "peak RSS in KiB";
  }

  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_GT(lines.size(), 8u);
  EXPECT_EQ(lines.back().substr(0, 31), "Total executables with library:");
  std::vector<std::string> fileLines;
  std::size_t bigLines = 0;
  for (const std::string& line : lines) {
    if (line.starts_with("$BIG.MANY.F")) {
      ++bigLines;
    } else if (line.starts_with("$") || line.starts_with("Can't open") || line.starts_with(" ->") ||
               line.starts_with("***")) {
      fileLines.push_back(line);
    }
  }
  EXPECT_EQ(bigLines, static_cast<std::size_t>(kManyEntries));
  // Every program file of the image was examined: the big subvolume, four
  // other files of code 100 and nine of code 800 (700 is passed over; the
  // links out of the image are absent).
  EXPECT_NE(run.out.find("Checked files with code 100:        100004\n"), std::string::npos);
  EXPECT_NE(run.out.find("Checked files with code 800:        9\n"), std::string::npos);
  EXPECT_NE(run.out.find("Number of object files in error:    2\n"), std::string::npos);
  expect_known_line_forms(fileLines);

  // Special files, loops, dangling links and a directory are no disk files.
  for (const char* invisible :
       {"FIFO", "SOCK", "ZERO", "TTY", "DIR", "SELF ", "LOOP", "DANGLING", "CAF", "AAAA"}) {
    EXPECT_TRUE(lines_with(lines, std::string("$DATA.ODD.") + invisible).empty()) << invisible;
    EXPECT_TRUE(lines_with(lines, std::string("$DATA.NAMES.") + invisible).empty()) << invisible;
  }
  struct Expected {
    std::string name;
    std::string line;  // the one line that names the file; empty: none
  };
  const Expected expected[] = {
      {"$DATA.ODD.OUTSIDE ", ""},  // links out of the image
      {"$EXT.SUB.PROG ", ""},
      {"$DATA.BACK.", ""},
      {"$DATA.NAMES.PLAIN ", library_line("$DATA.NAMES.PLAIN", "$ZRN1.LIB.GOOD")},
      {"$DATA.NAMES.TWIN ",
       library_line("$DATA.NAMES.TWIN", "$ZRN1.LIB.UPPER", "Lib file does not exist")},
      {"$DATA.NAMES.OK", ""},
      {"$DATA.SIZES.EMPTY1 ", error_line("$DATA.SIZES.EMPTY1", kWrongCode)},
      {"$DATA.SIZES.EMPTY7 ", ""},  // code 700 is passed over on this system
      {"$DATA.SIZES.EMPTY8 ", error_line("$DATA.SIZES.EMPTY8", kWrongCode)},
      {"$DATA.SIZES.HUGE ", library_line("$DATA.SIZES.HUGE", "$ZRN1.LIB.GOOD")},
      {"$DATA.SIZES.FAR ", library_line("$DATA.SIZES.FAR", "$ZRN1.LIB.GOOD")},
      {"$DATA.ELF.BEYOND8 ", ""},  // no record: an executable without library
      {"$DATA.ELF.NEG8 ", ""},
      {"$DATA.ELF.MANY ", ""},
      {"$DATA.ELF.CUT ", ""},
  };
  for (const Expected& e : expected) {
    const std::vector<std::string> found = lines_with(lines, e.name);
    if (e.line.empty()) {
      EXPECT_TRUE(found.empty()) << e.name << ": " << (found.empty() ? "" : found[0]);
    } else {
      EXPECT_EQ(found, std::vector<std::string>{e.line}) << e.name;
    }
  }
  // At most one line for the records that point into the file's own header.
  for (const char* name : {"$DATA.ELF.SELF8 ", "$DATA.ELF.TABLE8 "}) {
    EXPECT_LE(lines_with(lines, name).size(), 1u) << name;
  }
}

// On a TNS/R system the code 700 files are the ones inspected.
TEST_F(HostileImageTest, NativeFilesOfTheOtherSeriesEndNormally) {
  set_os("G06.32");
  const ChildRun run = run_corveld_child(root(), {"$data.*.*"});
  set_os("H06.25");
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.status, 0) << "signal " << run.signal << ": " << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  expect_known_line_forms(lines_with(lines, "$DATA.ELF."));
  EXPECT_EQ(lines_with(lines, "$DATA.SIZES.EMPTY7 "),
            std::vector<std::string>{error_line("$DATA.SIZES.EMPTY7", kWrongCode)});
  for (const char* name : {"$DATA.ELF.BEYOND ", "$DATA.ELF.NEG ", "$DATA.ELF.MANY7 ",
                           "$DATA.SIZES.EMPTY8 ", "$DATA.SIZES.HUGE "}) {
    EXPECT_TRUE(lines_with(lines, name).empty()) << name;
  }
  for (const char* name : {"$DATA.ELF.SELF ", "$DATA.ELF.TABLE "}) {
    EXPECT_LE(lines_with(lines, name).size(), 1u) << name;
  }
  EXPECT_NE(run.out.find("Checked files with code 700:        6\n"), std::string::npos);
}

// Links that lead out of the image: a volume linked to "/" (so that
// $EVIL.ETC.PASSWD would name the host's /etc/passwd), a program file linked
// to a file outside. By default they are absent to every look-up, the run
// names each once, and a report file outside the image is not taken for one
// inside it; --follow-outside reads through them.
TEST(ImageLinksTest, LinksOutOfTheImageAreAbsentUnlessFollowed) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.conf("node = \\SYS1\nnumber = 1\n");
  const auto passwd = tools::internal_local_name("$EVIL.ETC.PASSWD");
  image.file("$DATA.SUB.PROG", 100, make_file100({.libName = passwd}));
  const tools::Bytes program = make_file100({.libName = passwd});
  tools::write_host_file(dir.path() / "outside" / "prog",
                         std::string(program.begin(), program.end()));
  fs::create_symlink(dir.path() / "outside" / "prog",
                     image.root() / "G" / "data" / "sub" / "ext,100");
  fs::create_directory_symlink("/", image.root() / "G" / "evil");
  const std::string report = (dir.path() / "report.jsonl").string();

  const ChildRun absent =
      run_corveld_child(image.root(), {"--explain", "--format", "jsonl=" + report, "$data.sub.*"});
  EXPECT_EQ(absent.status, 0) << absent.err;
  EXPECT_EQ(lines_with(lines_of(absent.out), "->  "),
            std::vector<std::string>{
                library_line("$DATA.SUB.PROG", "$EVIL.ETC.PASSWD", "Lib file does not exist")});
  EXPECT_NE(absent.err.find("volume $EVIL does not exist (link leaves the image)"),
            std::string::npos)
      << absent.err;
  for (const fs::path& link :
       {image.root() / "G" / "evil", image.root() / "G" / "data" / "sub" / "ext,100"}) {
    const std::string named = "corveld: passed over " + link.string() + ", a link that leaves";
    const std::size_t first = absent.err.find(named);
    EXPECT_NE(first, std::string::npos) << link << absent.err;
    EXPECT_EQ(absent.err.find(named, first + 1), std::string::npos) << "named twice: " << link;
  }
  EXPECT_TRUE(fs::exists(report)) << "a report file outside the image was refused";

  // The image's own directories stay refused, by their real paths.
  const ChildRun inside = run_corveld_child(
      image.root(),
      {"--format", "jsonl=" + (image.root() / "G" / "data" / "r.jsonl").string(), "$data.sub.*"});
  EXPECT_EQ(inside.status, 2) << inside.err;

  const ChildRun followed = run_corveld_child(image.root(), {"--follow-outside", "$data.sub.*"});
  EXPECT_EQ(followed.status, 0) << followed.err;
  EXPECT_EQ(followed.err, "");
  EXPECT_EQ(lines_with(lines_of(followed.out), "->  "),
            (std::vector<std::string>{library_line("$DATA.SUB.EXT", "$EVIL.ETC.PASSWD"),
                                      library_line("$DATA.SUB.PROG", "$EVIL.ETC.PASSWD")}));
}

// Names that no local file system makes but a host may still list: longer
// than a path component may be, with a NUL byte, with a slash. They are no
// Guardian names, so the layer never opens them. GHOST, listed beside them,
// shows that the listing had them.
// Reading one file at a time or with workers, a run over the hostile image
// gives the same bytes, on either series.
TEST_F(HostileImageTest, SameBytesWithAndWithoutWorkers) {
  for (const auto& [os, words] :
       {std::pair{"H06.25", "$*.*.*"}, std::pair{"G06.32", "$data.*.*"}}) {
    SCOPED_TRACE(os);
    set_os(os);
    expect_same_with_and_without_workers(root(), {"--explain"}, {words}, Formats::kJsonLines);
  }
  set_os("H06.25");
}

TEST(HostNamesTest, NamesNoFileSystemMakesAreNeverOpened) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.conf("node = \\SYS1\nnumber = 1\n");
  image.file("$DATA.SUB.PROG", 100, make_file100({}));
  guardian::testhost::RecordingHost host;
  for (std::string name :
       {std::string(296, 'p') + ",100", std::string("pr\0g,100", 8), std::string("a/b,100"),
        std::string("..,100"), std::string("ghost,100")}) {
    host.add_entry("/data/sub", {name, guardian::host::Kind::kFile});
  }
  guardian::testhost::ScopedHost use(host);
  const InProcessRun run = run_in_process(image.root(), {"$data.*.*,showall"});
  EXPECT_FALSE(run.abnormal);
  EXPECT_EQ(host.count(HostOp::kList, "/data/sub"), 1);
  std::vector<std::string> opened;
  for (const guardian::testhost::HostCall& call : host.calls()) {
    if (call.op == HostOp::kOpen && call.path.find("/data/sub/") != std::string::npos) {
      opened.push_back(call.path.substr(call.path.find("/data/sub/")));
    }
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"/data/sub/ghost,100", "/data/sub/prog,100"}));
  EXPECT_NE(run.out.find("Can't open $DATA.SUB.GHOST                File Error: 11\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Checked files with code 100:        2\n"), std::string::npos) << run.out;
}

// Directories and files that the host refuses to read: the run goes on past
// them, and a file it cannot open is an error line with the Guardian number.
struct RefusalCase {
  std::string name;
  HostOp op;
  std::string pathSuffix;
  int error;
  std::vector<std::string> expectedLines;  // the lines that name $DATA.NAMES files
  std::array<int, 3> nativeCounts;         // code 800 files checked, executables, with library
  std::vector<std::string> unlisted;       // directories the run notes as passed over
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class HostRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HostRefusalTest, RunGoesOnPastTheRefusal) {
  TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.conf("node = \\SYS1\nnumber = 1\n");
  const auto lib = tools::internal_local_name("$ZRN1.LIB.GOOD");
  image.file("$ZRN1.LIB.GOOD", 100, make_file100({}));
  image.file("$DATA.LOCKED.PROG", 100, make_file100({.libName = lib}));
  image.file("$DATA.NAMES.ALPHA", 100, make_file100({.libName = lib}));
  image.file("$DATA.NAMES.BETA", 800, make_file800({.libName = "$ZRN1.LIB.GOOD"}));
  image.file("$SYSTEM.SYS01.TACL", 100, make_file100({.libName = lib}));

  guardian::testhost::RecordingHost host;
  guardian::testhost::ScopedHost use(host);
  host.fail(GetParam().op, GetParam().pathSuffix, GetParam().error);
  const InProcessRun run = run_in_process(image.root(), {"$*.*.*"});
  EXPECT_FALSE(run.abnormal);
  const std::vector<std::string> lines = lines_of(run.out);
  EXPECT_EQ(lines_with(lines, "$DATA.NAMES."), GetParam().expectedLines);
  // Files elsewhere are still reported, and the run reaches its statistics.
  EXPECT_EQ(lines_with(lines, "$SYSTEM.SYS01.TACL").size(), 1u) << run.out;
  const std::array<int, 3>& counts = GetParam().nativeCounts;
  EXPECT_TRUE(run.out.ends_with(
      "\n\nChecked files with code 800:        " + std::to_string(counts[0]) +
      "\nNumber of executables:              " + std::to_string(counts[1]) +
      "\nTotal executables with library:     " + std::to_string(counts[2]) + "\n"))
      << run.out;
  // A directory that exists but cannot be listed makes the report incomplete;
  // one that is missing does not.
  std::vector<std::string> unlisted;
  for (const guardian::UnlistedDirectory& d : run.record.unlisted) {
    unlisted.push_back(d.name);
    EXPECT_EQ(d.hostError, GetParam().error);
    EXPECT_TRUE(d.hostPath.ends_with(GetParam().pathSuffix)) << d.hostPath;
  }
  EXPECT_EQ(unlisted, GetParam().unlisted);
  EXPECT_EQ(run.record.unlistedCount, GetParam().unlisted.size());
  EXPECT_EQ(run.record.incomplete(), !GetParam().unlisted.empty());
}

const std::string kAlpha = library_line("$DATA.NAMES.ALPHA", "$ZRN1.LIB.GOOD");
const std::string kBeta = library_line("$DATA.NAMES.BETA", "$ZRN1.LIB.GOOD");

INSTANTIATE_TEST_SUITE_P(
    Refusals, HostRefusalTest,
    ::testing::Values(
        RefusalCase{"subvolume_unreadable",
                    HostOp::kList,
                    "/data/names",
                    EACCES,
                    {},
                    {0, 0, 0},
                    {"\\SYS1.$DATA.NAMES"}},
        RefusalCase{"subvolume_io_error",
                    HostOp::kList,
                    "/data/names",
                    EIO,
                    {},
                    {0, 0, 0},
                    {"\\SYS1.$DATA.NAMES"}},
        RefusalCase{"subvolume_out_of_descriptors",
                    HostOp::kList,
                    "/data/names",
                    EMFILE,
                    {},
                    {0, 0, 0},
                    {"\\SYS1.$DATA.NAMES"}},
        RefusalCase{"subvolume_gone", HostOp::kList, "/data/names", ENOENT, {}, {0, 0, 0}, {}},
        RefusalCase{
            "volume_unreadable", HostOp::kList, "/G/data", EACCES, {}, {0, 0, 0}, {"\\SYS1.$DATA"}},
        RefusalCase{"file_unreadable",
                    HostOp::kOpen,
                    "/alpha,100",
                    EACCES,
                    {error_line("$DATA.NAMES.ALPHA", "File Error: 48"), kBeta},
                    {1, 1, 1},
                    {}},
        RefusalCase{"file_io_error",
                    HostOp::kOpen,
                    "/beta,800",
                    EIO,
                    {kAlpha, error_line("$DATA.NAMES.BETA", "File Error: 66")},
                    {1, 0, 0},
                    {}},
        RefusalCase{"read_fails",
                    HostOp::kRead,
                    "/alpha,100",
                    EIO,
                    {error_line("$DATA.NAMES.ALPHA", kWrongCode), kBeta},
                    {1, 1, 1},
                    {}},
        RefusalCase{"native_read_fails",
                    HostOp::kRead,
                    "/beta,800",
                    EIO,
                    {kAlpha, error_line("$DATA.NAMES.BETA", kWrongCode)},
                    {1, 0, 0},
                    {}}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

}  // namespace
}  // namespace corveld::testing
