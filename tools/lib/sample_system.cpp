#include "tools/lib/sample_system.h"

#include <string>
#include <vector>

#include "tools/lib/image_writer.h"
#include "tools/lib/objwriter.h"

namespace corveld::tools {

namespace {

constexpr int kEdit = 101;
constexpr std::uint8_t kProdNodeNumber = 17;

std::string two_digits(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

void write_libraries(const ImageWriter& image) {
  // Libraries are program files themselves, but not executables.
  image.file("$ZRN1.LIB.TNSLIB", 100, make_file100({.executable = false}));
  image.file("$ZRN1.LIB.ZLIB700", 700, make_file700({.executable = false}));
  image.file("$ZRN1.LIB.ZLIB800", 800, make_file800({.executable = false}));
  image.file("$SYSTEM.SYSTEM.SYSLIB", 800, make_file800({.executable = false}));
  image.file("\\PROD.$ZRN1.LIB.PRODLIB", 800, make_file800({.executable = false}));
}

// The DLLs the native programs need: code 800 files that are no
// executables, in $SYSTEM.ZDLL (the default list's Guardian subvolume), in a
// subvolume of the application's own list, and in the OSS tree (/usr/lib),
// one of them needing a DLL of $SYSTEM.ZDLL again; two that need each other;
// and under one DLL's name a code 100 file, which is no DLL.
void write_dlls(const ImageWriter& image) {
  const auto dll = [](std::vector<std::string> needs) {
    return make_file800({.executable = false, .dynamic = DynamicShape{.needs = std::move(needs)}});
  };
  image.file("$SYSTEM.ZDLL.ZCRTLDLL", 800, dll({}));
  image.file("$SYSTEM.ZDLL.ZCPLDLL", 800, dll({"ZCRTLDLL"}));
  image.file("$SYSTEM.ZDLL.ZTLSDLL", 800, dll({"ZCRTLDLL", "libssl.so"}));
  image.file("$SYSTEM.ZDLL.ZCYCA", 800, dll({"ZCYCB"}));
  image.file("$SYSTEM.ZDLL.ZCYCB", 800, dll({"ZCYCA", "ZCRTLDLL"}));
  image.file("$SYSTEM.ZDLL.ZOLDDLL", 100, make_file100({.executable = false}));
  image.file("$DATA.APPDLLS.ORDERDLL", 800, dll({"ZCRTLDLL"}));
  const Bytes ssl = dll({"ZCRTLDLL"});
  write_host_file(image.root() / "usr" / "lib" / "libssl.so", std::string(ssl.begin(), ssl.end()));
}

void write_programs(const ImageWriter& image) {
  // Code 100 (TNS): a library present, missing, on \PROD, none, and a header
  // whose library field holds no file name (a self-extracting archive).
  image.file("$DATA.APPS.ORDERS", 100,
             make_file100({.libName = internal_local_name("$ZRN1.LIB.TNSLIB")}));
  image.file("$DATA.APPS.BILLING", 100,
             make_file100({.libName = internal_local_name("$ZRN1.LIB.OLDLIB")}));
  image.file(
      "$DATA.APPS.REMOTE1", 100,
      make_file100({.libName = internal_network_name(kProdNodeNumber, "$ZRN1.LIB.PRODLIB")}));
  image.file("$DATA.APPS.NOLIB", 100, make_file100({}));
  InternalName pak{};
  const std::string pakBytes = "PK\x03\x04 self-extracting!!";
  for (std::size_t i = 0; i < pak.size() && i < pakBytes.size(); ++i) {
    pak[i] = static_cast<std::uint8_t>(pakBytes[i]);
  }
  image.file("$DATA.APPS.INSTALL", 100, make_file100({.libName = pak}));
  image.file("$DATA.APPS.SHORT", 100, make_file100({.size = 300}));

  // Code 800 (TNS/E native), inspected on this H-series system.
  // Their DLLs (write_dlls): found through the program's own list, in
  // $SYSTEM.ZDLL and in the OSS tree, a cycle, one missing, one no DLL.
  image.file(
      "$DATA.APPS.WEBSRV", 800,
      make_file800({.libName = "$ZRN1.LIB.ZLIB800",
                    .dynamic = DynamicShape{.needs = {"ZCRTLDLL", "ZCPLDLL", "ORDERDLL", "ZTLSDLL"},
                                            .runpath = "/G/data/appdlls"}}));
  image.file("$DATA.APPS.BATCH", 800,
             make_file800({.libName = "$SYSTEM.SYSTEM.SYSLIB",
                           .dynamic = DynamicShape{.needs = {"ZCRTLDLL", "ZCYCA"}}}));
  image.file("$DATA.APPS.GATEWAY", 800,
             make_file800({.libName = "\\PROD.$ZRN1.LIB.PRODLIB",
                           .dynamic = DynamicShape{.needs = {"ZCRTLDLL", "ZOLDDLL"}}}));
  image.file("$DATA.APPS.REPORTS", 800,
             make_file800({.libName = "$ZRN1.LIB.GONE800",
                           .dynamic = DynamicShape{.needs = {"ZCRTLDLL", "ZGONEDLL"}}}));
  image.file("$DATA.APPS.CALC", 800, make_file800({}));
  image.file("$DATA.APPS.NOTELF", 800, std::string_view("#!/bin/sh\necho not a program\n"));

  // Code 700 (TNS/R native): passed over on a TNS/E system, inspected on a
  // G-series one.
  image.file("$DATA.OLDAPPS.LEGACY", 700, make_file700({.libName = "$ZRN1.LIB.ZLIB700"}));
  image.file("$DATA.OLDAPPS.LEGACY2", 700, make_file700({.libName = "$ZRN1.LIB.GONE700"}));
  image.file("$DATA.OLDAPPS.NOTELF", 700, std::string_view("plain text, not a program\n"));

  // Numbered application subvolumes, for extended templates such as
  // $DATA.APP{nn}.*.
  for (int n = 1; n <= 12; ++n) {
    const std::string subvolume = "$DATA.APP" + two_digits(n);
    image.file(subvolume + ".MAIN", 800,
               make_file800({.libName = n % 4 == 0 ? "$ZRN1.LIB.GONE800" : "$ZRN1.LIB.ZLIB800"}));
    image.file(subvolume + ".HELPER", 100, make_file100({}));
    image.file(subvolume + ".README", kEdit, std::string_view("Application notes.\n"));
  }
  image.file("$DATA.APPX.MAIN", 800, make_file800({.libName = "$ZRN1.LIB.ZLIB800"}));

  // System programs without libraries.
  for (int n = 0; n < 40; ++n) {
    image.file("$SYSTEM.SYS01.PROG" + two_digits(n), n % 2 == 0 ? 800 : 100,
               n % 2 == 0 ? make_file800({}) : make_file100({}));
  }
  image.file("$SYSTEM.SYS01.TACL", 800, make_file800({.libName = "$SYSTEM.SYSTEM.SYSLIB"}));
  image.file("$SYSTEM.SYS01.ZSERVER", 800, make_file800({.libName = "$ZRN1.LIB.ZLIB800"}));
  image.file("$SYSTEM.SYS02.ZAGENT", 800, make_file800({.libName = "$ZRN1.LIB.GONE800"}));
  image.file("$SYSTEM.SYS02.ZMON", 100,
             make_file100({.libName = internal_local_name("$ZRN1.LIB.TNSLIB")}));

  // Programs on \PROD, reached with a template such as \PROD.$*.*.*.
  image.file("\\PROD.$DATA.APPS.ORDERS", 800,
             make_file800({.libName = "\\PROD.$ZRN1.LIB.PRODLIB"}));
  image.file("\\PROD.$DATA.APPS.BILLING", 800,
             make_file800({.libName = "\\PROD.$ZRN1.LIB.MISSING"}));
}

void write_ordinary_files(const ImageWriter& image) {
  for (int n = 0; n < 60; ++n) {
    image.file("$DATA.SOURCE.SRC" + two_digits(n), kEdit, std::string_view("-- source text\n"));
    image.file("$DATA.DB.TABLE" + two_digits(n), 0, std::string_view("data"));
  }
  for (int n = 0; n < 50; ++n) {
    image.file("$SYSTEM.SYSTEM.FILE" + two_digits(n), 0, std::string_view("system data"));
  }
  // A run of ZYQ subvolumes (the platform's own storage), never searched.
  for (int n = 0; n < 20; ++n) {
    image.file("$SYSTEM.ZYQ000" + two_digits(n) + ".Z0000001", 100, make_file100({}));
  }
  image.file("$SYSTEM.ZZTOOLS.TOOL1", 800, make_file800({.libName = "$ZRN1.LIB.ZLIB800"}));
}

}  // namespace

void write_sample_system(const std::filesystem::path& root) {
  ImageWriter image(root);
  image.conf(
      "# The sample system of the corveld README.\n"
      "node = \\DEMO\n"
      "number = 1\n"
      "os = H06.25\n"
      "default = $SYSTEM.SYSTEM\n"
      "remote = \\PROD 17\n"
      "manufacturer = Demo Software Ltd\n"
      "manufacturer_contact = psirt@example.com\n");
  write_libraries(image);
  write_programs(image);
  write_dlls(image);
  write_ordinary_files(image);
}

}  // namespace corveld::tools
