#include "objinfo/dynamic.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

namespace corveld::objinfo {

using namespace guardian;

namespace {

constexpr std::uint32_t kPtLoad = 1;
constexpr std::uint32_t kPtDynamic = 2;

constexpr std::uint64_t kDtNull = 0;
constexpr std::uint64_t kDtNeeded = 1;
constexpr std::uint64_t kDtStrtab = 5;
constexpr std::uint64_t kDtStrsz = 10;
constexpr std::uint64_t kDtRpath = 15;
constexpr std::uint64_t kDtRunpath = 29;

constexpr std::size_t kIdentClassAt = 4;  // EI_CLASS: 1 for 32 bits, 2 for 64
constexpr std::size_t kIdentDataAt = 5;   // EI_DATA: 1 little-endian, 2 big-endian
constexpr std::size_t kTypeAt = 16;       // e_type

// Where a word size keeps the fields the reader needs.
struct ElfLayout {
  int elfClass;
  std::size_t headerSize;
  std::size_t phoffAt;      // e_phoff, one word
  std::size_t phentsizeAt;  // e_phentsize
  std::size_t phnumAt;      // e_phnum
  std::size_t word;         // the width of an address, an offset, a size
  std::size_t entrySize;    // the program header entry's fields that are read
  std::size_t pOffsetAt, pVaddrAt, pFileszAt;
};

constexpr ElfLayout kElf32{32, 52, 28, 42, 44, 4, 32, 4, 8, 16};
constexpr ElfLayout kElf64{64, 64, 32, 54, 56, 8, 56, 8, 16, 32};

// Bytes read from the file, taken in its byte order. A field that does not
// lie wholly inside the bytes is 0: the reader asks only for fields it has
// read.
class FileBytes {
 public:
  FileBytes(std::span<const char> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  std::uint64_t value(std::size_t at, std::size_t width) const {
    if (at > bytes_.size() || width > bytes_.size() - at) return 0;
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t index = bigEndian_ ? at + i : at + width - 1 - i;
      result = result << 8 | static_cast<unsigned char>(bytes_[index]);
    }
    return result;
  }

 private:
  std::span<const char> bytes_;
  bool bigEndian_;
};

struct LoadSegment {
  std::uint64_t offset, vaddr, filesz;
};

// What the tag list holds.
struct Tags {
  std::vector<std::uint64_t> needed;  // string table offsets
  std::optional<std::uint64_t> strtab, strsz, runpath, rpath;
};

// a + b, or a position no file reaches when the sum would not fit.
constexpr std::uint64_t offset_plus(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// One object's reading: its file, its layout, what it found so far.
class Reader {
 public:
  Reader(INT fileNumber, DynamicList& out) : file_(fileNumber), out_(out) {}

  void read() {
    if (!read_header()) return;
    std::optional<LoadSegment> dynamic;
    if (!read_program_headers(dynamic) || !dynamic) return;
    Tags tags;
    if (!read_tags(*dynamic, tags)) return;
    read_strings(tags);
  }

 private:
  // Reads into `into` from position on. The count read is in `count`; the
  // result is kOk when all of it was read, kEndOfFile when the file ended
  // first, else the error of the read.
  INT read_at(std::uint64_t position, std::span<char> into, std::size_t& count) {
    count = 0;
    if (position > static_cast<std::uint64_t>(std::numeric_limits<INT64>::max())) {
      return err::kEndOfFile;
    }
    if (INT error = FILE_SETPOSITION_(file_, static_cast<INT64>(position)); error != err::kOk) {
      return error;
    }
    while (count < into.size()) {
      INT got = 0;
      const INT error = READX(file_, into.subspan(count), &got);
      if (error != err::kOk) return error;
      if (got <= 0) return err::kEndOfFile;
      count += static_cast<std::size_t>(got);
    }
    return err::kOk;
  }

  // A read that must be whole: the end of the file is the file's fault
  // (invalid, with problem), another error makes it unreadable.
  bool read_whole(std::uint64_t position, std::span<char> into, std::string_view problem) {
    std::size_t count = 0;
    const INT error = read_at(position, into, count);
    if (error == err::kOk) return true;
    if (error == err::kEndOfFile) return invalid(problem);
    out_.status = DynamicStatus::kUnreadable;
    out_.error = error;
    return false;
  }

  bool invalid(std::string_view problem) {
    out_.status = DynamicStatus::kInvalid;
    out_.problem = problem;
    return false;
  }

  bool read_header() {
    std::array<char, 64> head{};
    std::size_t count = 0;
    const INT error = read_at(0, head, count);
    if (error != err::kOk && error != err::kEndOfFile) {
      out_.status = DynamicStatus::kUnreadable;
      out_.error = error;
      return false;
    }
    const std::string_view magic(head.data(), std::min<std::size_t>(count, 4));
    if (magic != std::string_view("\x7f"
                                  "ELF",
                                  4)) {
      out_.status = DynamicStatus::kNotElf;
      return false;
    }
    const char elfClass = count > kIdentClassAt ? head[kIdentClassAt] : '\0';
    const char data = count > kIdentDataAt ? head[kIdentDataAt] : '\0';
    if (elfClass != 1 && elfClass != 2) return invalid("an ELF class other than 32 or 64 bits");
    if (data != 1 && data != 2) return invalid("a byte order other than big or little endian");
    layout_ = elfClass == 1 ? &kElf32 : &kElf64;
    bigEndian_ = data == 2;
    out_.elfClass = layout_->elfClass;
    if (count < layout_->headerSize) return invalid("the ELF header is cut short");
    const FileBytes header(std::span<const char>(head).first(count), bigEndian_);
    out_.elfType = static_cast<std::uint16_t>(header.value(kTypeAt, 2));
    phoff_ = header.value(layout_->phoffAt, layout_->word);
    phentsize_ = header.value(layout_->phentsizeAt, 2);
    phnum_ = header.value(layout_->phnumAt, 2);
    if (phnum_ != 0 && phentsize_ < layout_->entrySize) {
      return invalid("program header entries smaller than their fields");
    }
    return true;
  }

  // Reads every entry of the program header table, the PT_LOAD segments
  // and the first PT_DYNAMIC, a block of whole entries at a time (an entry
  // at a time when entries are larger than a block). No entries, whatever
  // their size says, is no table.
  bool read_program_headers(std::optional<LoadSegment>& dynamic) {
    if (phnum_ == 0) return true;
    std::array<char, 4096> block;  // NOLINT: filled before it is read
    const std::uint64_t perBlock = std::max<std::uint64_t>(1, block.size() / phentsize_);
    for (std::uint64_t first = 0; first < phnum_; first += perBlock) {
      const std::uint64_t count = std::min(perBlock, phnum_ - first);
      // The last entry is read as far as its fields go.
      const std::size_t size =
          static_cast<std::size_t>((count - 1) * phentsize_) + layout_->entrySize;
      const std::span<char> bytes = std::span<char>(block).first(size);
      if (!read_whole(offset_plus(phoff_, first * phentsize_), bytes,
                      "the program header table lies out of the file")) {
        return false;
      }
      for (std::uint64_t i = 0; i < count; ++i) {
        take_program_header(
            bytes.subspan(static_cast<std::size_t>(i * phentsize_), layout_->entrySize), dynamic);
      }
    }
    return true;
  }

  void take_program_header(std::span<const char> fields, std::optional<LoadSegment>& dynamic) {
    {
      const FileBytes bytes(fields, bigEndian_);
      const auto type = static_cast<std::uint32_t>(bytes.value(0, 4));
      const LoadSegment segment{bytes.value(layout_->pOffsetAt, layout_->word),
                                bytes.value(layout_->pVaddrAt, layout_->word),
                                bytes.value(layout_->pFileszAt, layout_->word)};
      if (type == kPtLoad) loads_.push_back(segment);
      if (type == kPtDynamic && !dynamic) dynamic = segment;
    }
  }

  // Takes one tag and its value; false when the list ends or breaks off.
  bool take_tag(std::uint64_t tag, std::uint64_t value, Tags& tags, bool& ended) {
    switch (tag) {
      case kDtNull:
        ended = true;
        return true;
      case kDtNeeded:
        if (tags.needed.size() == kMaxNeeds) return invalid("more than 1024 needed DLLs");
        tags.needed.push_back(value);
        return true;
      case kDtStrtab:
        tags.strtab = value;
        return true;
      case kDtStrsz:
        tags.strsz = value;
        return true;
      case kDtRunpath:
        tags.runpath = value;
        return true;
      case kDtRpath:
        tags.rpath = value;
        return true;
      default:
        return true;
    }
  }

  // Reads the tags in blocks, up to DT_NULL, which must come within the
  // segment and within the bound.
  bool read_tags(const LoadSegment& dynamic, Tags& tags) {
    const std::size_t tagSize = 2 * layout_->word;
    const std::uint64_t inSegment = dynamic.filesz / tagSize;
    const std::uint64_t entries = std::min<std::uint64_t>(inSegment, kMaxDynamicEntries);
    std::array<char, 4096> block;  // NOLINT: filled before it is read
    const std::uint64_t perBlock = block.size() / tagSize;
    bool ended = false;
    for (std::uint64_t first = 0; first < entries && !ended; first += perBlock) {
      const std::uint64_t count = std::min(perBlock, entries - first);
      const std::span<char> bytes = std::span<char>(block).first(count * tagSize);
      if (!read_whole(offset_plus(dynamic.offset, first * tagSize), bytes,
                      "the dynamic segment lies out of the file")) {
        return false;
      }
      const FileBytes tagBytes(bytes, bigEndian_);
      for (std::uint64_t i = 0; i < count && !ended; ++i) {
        const std::size_t at = i * tagSize;
        if (!take_tag(tagBytes.value(at, layout_->word),
                      tagBytes.value(at + layout_->word, layout_->word), tags, ended)) {
          return false;
        }
      }
    }
    if (ended) return true;
    if (inSegment > kMaxDynamicEntries) return invalid("more than 8192 dynamic tags");
    return invalid("the tag list has no DT_NULL within its segment");
  }

  // The file offset of the string table, through the PT_LOAD segment that
  // holds its address; also the bytes that segment holds from there on.
  bool map_string_table(std::uint64_t address, std::uint64_t& offset, std::uint64_t& room) const {
    for (const LoadSegment& load : loads_) {
      if (address < load.vaddr || address - load.vaddr >= load.filesz) continue;
      const std::uint64_t into = address - load.vaddr;
      if (load.offset > std::numeric_limits<std::uint64_t>::max() - into) continue;
      offset = load.offset + into;
      room = load.filesz - into;
      return true;
    }
    return false;
  }

  // One NUL-terminated string of the table: from the table read whole when
  // it was, else read a block at a time.
  bool read_string(std::uint64_t at, std::string& text) {
    if (at >= tableSize_) return invalid("a name lies outside the string table");
    if (wholeTable_) {
      const std::string_view rest = std::string_view(table_.data(), tableSize_).substr(at);
      const std::size_t end = rest.find('\0');
      text.assign(rest.substr(0, std::min(end, kMaxDynamicString + 1)));
      if (text.size() > kMaxDynamicString) return invalid("a string longer than 4096 bytes");
      if (end == std::string_view::npos) return invalid("a string of the string table has no end");
      return true;
    }
    text.clear();
    // Most names are short: the first read takes a little, the next ones
    // a block each.
    std::array<char, 512> block;  // NOLINT: filled before it is read
    constexpr std::size_t kFirstRead = 64;
    for (std::uint64_t done = 0;;) {
      const std::uint64_t left = tableSize_ - at - done;
      if (left == 0) return invalid("a string of the string table has no end");
      const std::size_t want = done == 0 ? kFirstRead : block.size();
      const std::span<char> bytes = std::span<char>(block).first(
          static_cast<std::size_t>(std::min<std::uint64_t>(left, want)));
      std::size_t count = 0;
      const INT error = read_at(offset_plus(tableOffset_, at + done), bytes, count);
      if (error != err::kOk && error != err::kEndOfFile) {
        out_.status = DynamicStatus::kUnreadable;
        out_.error = error;
        return false;
      }
      const std::string_view got(bytes.data(), count);
      const std::size_t end = got.find('\0');
      text.append(got.substr(0, end));
      if (text.size() > kMaxDynamicString) return invalid("a string longer than 4096 bytes");
      if (end != std::string_view::npos) return true;
      if (error == err::kEndOfFile) return invalid("the string table lies out of the file");
      done += count;
    }
  }

  bool read_strings(const Tags& tags) {
    const std::optional<std::uint64_t> list = tags.runpath ? tags.runpath : tags.rpath;
    if (tags.needed.empty() && !list) return true;
    if (!tags.strtab) return invalid("names without a string table");
    std::uint64_t room = 0;
    if (!map_string_table(*tags.strtab, tableOffset_, room)) {
      return invalid("the string table lies outside every loaded segment");
    }
    tableSize_ = tags.strsz.value_or(room);
    // A table of a few KiB, as linkers write them, is read at once; one that
    // the file cuts short is read string by string, which finds where.
    if (tableSize_ <= table_.size()) {
      std::size_t count = 0;
      const auto table = std::span<char>(table_).first(static_cast<std::size_t>(tableSize_));
      wholeTable_ = read_at(tableOffset_, table, count) == err::kOk;
    }
    out_.needs.reserve(tags.needed.size());
    for (const std::uint64_t at : tags.needed) {
      std::string name;
      if (!read_string(at, name)) return false;
      if (name.empty()) return invalid("an empty DLL name");
      out_.needs.push_back(std::move(name));
    }
    if (list) {
      out_.hasSearchList = true;
      if (!read_string(*list, out_.searchList)) return false;
    }
    return true;
  }

  INT file_;
  DynamicList& out_;
  const ElfLayout* layout_ = nullptr;
  bool bigEndian_ = true;
  std::uint64_t phoff_ = 0, phentsize_ = 0, phnum_ = 0;
  std::vector<LoadSegment> loads_;
  std::uint64_t tableOffset_ = 0, tableSize_ = 0;
  std::array<char, 4096> table_;  // the string table, when wholeTable_
  bool wholeTable_ = false;
};

}  // namespace

DynamicList read_dynamic_list(INT fileNumber) {
  DynamicList list;
  Reader(fileNumber, list).read();
  if (list.status != DynamicStatus::kRead) {
    list.needs.clear();
    list.searchList.clear();
    list.hasSearchList = false;
  }
  return list;
}

DynamicList read_dynamic_list(std::string_view name, std::optional<INT> openOptions) {
  INT fileNumber = -1;
  const INT error = FILE_OPEN_(name, fileNumber, kAccessReadOnly, openOptions);
  if (error != err::kOk) {
    if (fileNumber != -1) FILE_CLOSE_(fileNumber);
    DynamicList list;
    list.status = DynamicStatus::kUnreadable;
    list.error = error;
    return list;
  }
  DynamicList list = read_dynamic_list(fileNumber);
  FILE_CLOSE_(fileNumber);
  return list;
}

}  // namespace corveld::objinfo
