// opp-ppd --from-ipp: PPD files made from what real IPP Everywhere printers
// (ippeveprinter on loopback) say of themselves, read back by the package's
// own PPD reader; and the printers and peers that give no PPD.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ipp/handles.h"
#include "ppd/ppd.h"
#include "programs/opp-ppd/ipp_ppd.h"
#include "tests/programs/io_run.h"
#include "tests/programs/ipp_printer.h"
#include "tests/programs/scripted_peer.h"
#include "tests/backend/cups/cupsd_harness.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using test::IoRun;

// Makes PPD files by running opp-ppd --from-ipp against live ippeveprinter instances and scripted
// peers, then checks them through the package's PPD reader. The expected values are not written
// down for the most part: AskDirectly fetches the same printer's attributes through libcups, and
// Values and DatabaseSizes turn them into the choices and sizes that the PPD must hold. A printer
// must be started before its URI or port is used and must still run when AskDirectly and opp-ppd
// ask it. The last test needs no printer and hands attributes built in memory straight to
// PpdFromPrinterAttributes.
IoRun RunFromIpp(const std::string& uri, const std::vector<std::string>& more = {}) {
  test::IoInvocation run{test::BuiltProgram("opp-ppd"), {"--from-ipp", uri}};
  run.args.insert(run.args.end(), more.begin(), more.end());
  run.limit = std::chrono::seconds(60);
  return test::RunIoProgram(run);
}

// The printer's attributes as libcups reads them, apart from the program.
IppMessage AskDirectly(const std::string& uri) {
  char scheme[16], user[64], host[256], resource[256];
  int port = 0;
  httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                  &port, resource, sizeof resource);
  HttpConnection http(httpConnect2(host, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr));
  // A null message tells the caller that there was no connection; the test asserts on it before
  // reading any attribute.
  if (!http) return nullptr;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  // A printer leaves media-col-database out of its answer to "all" because of its size, so it has
  // to be asked for by name.
  static const char* const kWanted[] = {"all", "media-col-database"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  // cupsDoRequest frees the request itself, so only the response gets an owner here.
  return IppMessage(cupsDoRequest(http.get(), request, resource));
}

// Collects the strings of an attribute whatever its value tag, without regard to order or repeats.
// A missing attribute gives an empty set. It suits string attributes only, since ippGetString
// gives null for other types.
std::set<std::string> Values(ipp_t* attributes, const char* name) {
  std::set<std::string> values;
  ipp_attribute_t* attribute = ippFindAttribute(attributes, name, IPP_TAG_ZERO);
  for (int i = 0; attribute && i < ippGetCount(attribute); ++i) values.insert(ippGetString(attribute, i, nullptr));
  return values;
}

// An option that the PPD lacks gives an empty set, which is how the tests express that there must
// be no Duplex option.
std::set<std::string> Choices(PpdFile* ppd, const char* keyword) {
  std::set<std::string> names;
  if (const PpdOption* option = FindPpdOption(ppd, keyword)) {
    for (const PpdChoice& choice : option->choices) names.insert(choice.name);
  }
  return names;
}

// IPP measures media in hundredths of a millimetre, 2540 to the inch, and PPD files in points, 72
// to the inch: 21000 becomes 595.28.
double Points(int hundredths_mm) { return hundredths_mm * 72.0 / 2540.0; }

// All in points from the lower left corner of the sheet. The right and top fields are positions,
// not margin widths: an A4 sheet 21000 wide with a right margin of 423 has its right edge at
// 20577, or 583.29 points.
struct Expected {
  double width, length, left, bottom, right, top;
};

// Each size of media-col-database in points, with margins when the printer
// lists the size with margins, borderless when it lists it only so.
std::vector<Expected> DatabaseSizes(ipp_t* attributes) {
  // Keyed by the printer's own integers, so that entries for the same sheet with other margins,
  // sources or types meet in one place without any rounding.
  std::map<std::pair<int, int>, Expected> sizes;
  ipp_attribute_t* database = ippFindAttribute(attributes, "media-col-database", IPP_TAG_BEGIN_COLLECTION);
  for (int i = 0; database && i < ippGetCount(database); ++i) {
    ipp_t* entry = ippGetCollection(database, i);
    ipp_t* size = ippGetCollection(ippFindAttribute(entry, "media-size", IPP_TAG_BEGIN_COLLECTION), 0);
    ipp_attribute_t* x = ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER);
    ipp_attribute_t* y = ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER);
    // Entries for custom sizes give ranges instead of single integers; the lookup by integer tag
    // does not find those, and they are passed over.
    if (!x || !y) continue;
    // A margin that the entry does not give counts as 0, since ippGetInteger returns 0 for a
    // missing attribute.
    auto margin = [&](const char* name) { return ippGetInteger(ippFindAttribute(entry, name, IPP_TAG_INTEGER), 0); };
    const int w = ippGetInteger(x, 0), l = ippGetInteger(y, 0);
    Expected e{Points(w), Points(l), Points(margin("media-left-margin")), Points(margin("media-bottom-margin")),
               Points(w - margin("media-right-margin")), Points(l - margin("media-top-margin"))};
    auto [at, added] = sizes.emplace(std::make_pair(w, l), e);
    // The first entry with margins stays. A borderless one gives way to a later entry of the same
    // size: with left and bottom margins of 0 first and 300 next, the size ends up with 300.
    if (!added && at->second.left == 0 && at->second.bottom == 0) at->second = e;
  }
  std::vector<Expected> list;
  for (const auto& [key, e] : sizes) list.push_back(e);
  return list;
}

class FromIppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so the tests need no check of
    // their own.
    if (std::string why = test::IppPrinter::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  }

  // The PPD that opp-ppd makes for `printer`, loaded by the package's reader.
  std::unique_ptr<PpdFile> PpdOf(const std::string& uri, std::string* text = nullptr) {
    // Each call writes the same path, so the text has to be read before the next call replaces it.
    // The checks here do not stop the test; the caller has to assert on the returned pointer
    // before using it.
    const std::string path = dir_.Path("printer.ppd");
    IoRun run = RunFromIpp(uri, {"-o", path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    PpdLoad load = LoadPpdFile(path.c_str());
    EXPECT_TRUE(load.ppd) << DescribePpdProblem(load.problem);
    if (text) *text = test::ReadFile(path);
    return std::move(load.ppd);
  }

  test::TempDir dir_;
};

// Each kind of printer: its sizes with their margins, its sides, colour
// modes, resolutions, trays, bins and qualities become the PPD's options,
// its formats the package's line, and media=A4 marks.
TEST_F(FromIppTest, PpdHoldsWhatThePrinterSays) {
  // The switch -2 makes ippeveprinter offer two-sided printing, and a second number after -s gives
  // it a colour speed and with it colour. That is why the cases with "10,5" expect RGB beside Gray
  // and the others Gray alone.
  struct Case {
    test::IppPrinter::Setup setup;
    std::set<std::string> duplex;  // empty: no Duplex option
    std::set<std::string> color;
  } cases[] = {
      {{"application/pdf"}, {}, {"Gray"}},
      {{"image/pwg-raster", {"-2", "-s", "10,5"}}, {"None", "DuplexNoTumble", "DuplexTumble"}, {"Gray", "RGB"}},
      {{"image/urf", {"-s", "10,5"}}, {}, {"Gray", "RGB"}},
      {{"application/postscript", {"-2"}}, {"None", "DuplexNoTumble", "DuplexTumble"}, {"Gray"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup.formats);
    test::IppPrinter printer;
    ASSERT_TRUE(printer.Start(c.setup)) << printer.error();
    IppMessage said = AskDirectly(printer.uri());
    ASSERT_TRUE(said);
    std::string text;
    std::unique_ptr<PpdFile> ppd = PpdOf(printer.uri(), &text);
    ASSERT_TRUE(ppd);

    std::vector<Expected> sizes = DatabaseSizes(said.get());
    ASSERT_FALSE(sizes.empty());
    // Together with the search below this rules out surplus sizes as well as missing ones.
    EXPECT_EQ(ppd->sizes.size(), sizes.size());
    for (const Expected& e : sizes) {
      bool found = false;
      for (const PpdSize& s : ppd->sizes) {
        // Sizes are matched by dimensions, not by name, because the database carries no PPD names;
        // the tolerance absorbs the rounding of decimals in the PPD text.
        if (std::abs(s.width - e.width) < 0.01 && std::abs(s.length - e.length) < 0.01) {
          found = true;
          EXPECT_NEAR(s.left, e.left, 0.01) << s.name;
          EXPECT_NEAR(s.bottom, e.bottom, 0.01) << s.name;
          EXPECT_NEAR(s.right, e.right, 0.01) << s.name;
          EXPECT_NEAR(s.top, e.top, 0.01) << s.name;
        }
      }
      EXPECT_TRUE(found) << e.width << " x " << e.length;
    }
    EXPECT_EQ(Choices(ppd.get(), "PageSize"), Choices(ppd.get(), "PageRegion"));
    EXPECT_TRUE(Choices(ppd.get(), "PageSize").count("A4"));
    EXPECT_TRUE(Choices(ppd.get(), "PageSize").count("Letter"));

    EXPECT_EQ(Choices(ppd.get(), "Duplex"), c.duplex);
    EXPECT_EQ(Choices(ppd.get(), "ColorModel"), c.color);
    // Trays and bins keep the printer's IPP keywords as their choice names, so the sets can be
    // compared directly.
    EXPECT_EQ(Choices(ppd.get(), "InputSlot"), Values(said.get(), "media-source-supported"));
    // The default tray sits inside the media-col-default collection, so the collection is opened
    // first.
    ipp_t* media_col = ippGetCollection(ippFindAttribute(said.get(), "media-col-default", IPP_TAG_BEGIN_COLLECTION), 0);
    ipp_attribute_t* source = ippFindAttribute(media_col, "media-source", IPP_TAG_ZERO);
    ASSERT_TRUE(source);
    EXPECT_EQ(FindPpdOption(ppd.get(), "InputSlot")->defaultChoice, ippGetString(source, 0, nullptr));
    EXPECT_EQ(Choices(ppd.get(), "OutputBin"), Values(said.get(), "output-bin-supported"));
    EXPECT_EQ(Choices(ppd.get(), "cupsPrintQuality"), (std::set<std::string>{"Draft", "Normal", "High"}));
    EXPECT_FALSE(Choices(ppd.get(), "Resolution").empty());
    ipp_attribute_t* model = ippFindAttribute(said.get(), "printer-make-and-model", IPP_TAG_TEXT);
    ASSERT_TRUE(model);
    EXPECT_EQ(ppd->modelName.value_or(""), ippGetString(model, 0, nullptr));

    for (const std::string& f : Values(said.get(), "document-format-supported")) {
      EXPECT_NE(text.find(f), std::string::npos) << f;
    }
    EXPECT_NE(text.find("*orvexDocumentFormats: \""), std::string::npos);
    EXPECT_FALSE(ppd->jclBegin) << "a driverless printer gets no PJL";

    // The defaults are marked first so that choosing A4 is tested for conflicts against a full set
    // of choices, not against an empty one.
    MarkPpdDefaults(ppd.get());
    EXPECT_EQ(MarkPpdOption(ppd.get(), "PageSize", "A4", 0), 0);
    EXPECT_TRUE(ViolatedPpdConstraints(ppd.get()).empty());
  }
}

// Another printer on the same port, with two sides and colour: the PPD
// made afterwards is that printer's.
TEST_F(FromIppTest, PpdFollowsThePrinterThatAnswersNow) {
  test::IppPrinter first;
  ASSERT_TRUE(first.Start("application/pdf")) << first.error();
  // Kept because the second printer has to take over this very port, which is only possible once
  // the first has stopped.
  const int port = first.port();
  std::unique_ptr<PpdFile> before = PpdOf(first.uri());
  ASSERT_TRUE(before);
  EXPECT_EQ(Choices(before.get(), "Duplex"), std::set<std::string>{});
  EXPECT_EQ(Choices(before.get(), "ColorModel"), std::set<std::string>{"Gray"});
  first.Stop();

  test::IppPrinter second;
  ASSERT_TRUE(second.Start({"image/pwg-raster", {"-2", "-s", "10,5"}, "", port})) << second.error();
  std::unique_ptr<PpdFile> after = PpdOf(second.uri());
  ASSERT_TRUE(after);
  EXPECT_EQ(Choices(after.get(), "Duplex"), (std::set<std::string>{"None", "DuplexNoTumble", "DuplexTumble"}));
  EXPECT_EQ(Choices(after.get(), "ColorModel"), (std::set<std::string>{"Gray", "RGB"}));
}

// Asked at another address than its own, the printer is asked again where
// printer-uri-supported says it is.
TEST_F(FromIppTest, PrinterIsAskedWhereItSaysItIs) {
  test::IppPrinter printer;
  ASSERT_TRUE(printer.Start("application/pdf")) << printer.error();
  std::string text;
  // Both the numeric address and the bare path differ from the URI that the printer gives for
  // itself, so the comment line in the PPD shows which of the two was used in the end.
  ASSERT_TRUE(PpdOf("ipp://127.0.0.1:" + std::to_string(printer.port()) + "/", &text));
  EXPECT_NE(text.find("*% Made by opp-ppd from the attributes of " + printer.uri() + "\n"), std::string::npos)
      << text.substr(0, 200);
}

// An ipps:// printer's certificate is kept on first use and trusted after;
// another printer on the same address with another certificate is refused.
TEST_F(FromIppTest, IppsCertificateIsTrustedOnFirstUseAndAChangeRefused) {
  // One state directory for all the runs below, so that each finds what the earlier ones kept.
  const std::string state = dir_.Path("state");
  auto ask = [&](const test::IppPrinter& printer) {
    return RunFromIpp("ipps" + printer.uri().substr(3), {"-o", dir_.Path("tls.ppd"), "--state-dir", state});
  };
  // ippeveprinter makes a certificate of its own in the -K directory.
  std::filesystem::create_directories(dir_.Path("keys-1"));
  std::filesystem::create_directories(dir_.Path("keys-2"));
  test::IppPrinter first;
  ASSERT_TRUE(first.Start({"application/pdf", {"-K", dir_.Path("keys-1")}})) << first.error();
  IoRun run = ask(first);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("trusting the certificate of ipps://localhost:"), std::string::npos) << run.err;
  const std::string kept = test::ReadFile(state + "/ipps-trust/localhost_" + std::to_string(first.port()));
  // The 64 hexadecimal digits of a SHA-256 fingerprint and one character after them; the refusal
  // further down must quote those 64.
  EXPECT_EQ(kept.size(), 65u) << kept;
  EXPECT_NE(test::ReadFile(dir_.Path("tls.ppd")).find("*PageSize A4/"), std::string::npos);
  run = ask(first);
  EXPECT_EQ(run.status, 0) << run.err;
  // The notice about trusting belongs to the first contact only; a certificate that matches the
  // kept one passes without a word.
  EXPECT_EQ(run.err, "");
  const int port = first.port();
  first.Stop();

  test::IppPrinter second;
  // The same port leads to the same kept file, while the other key directory gives this printer a
  // different certificate.
  ASSERT_TRUE(second.Start({"application/pdf", {"-K", dir_.Path("keys-2")}, "", port})) << second.error();
  run = ask(second);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("showed another certificate"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(SHA-256 " + kept.substr(0, 64) + "): refused; if the printer was given a new "
                         "certificate, remove " + state + "/ipps-trust/localhost_" + std::to_string(port) + "\n"),
            std::string::npos)
      << run.err;
  // A kept file that holds no fingerprint is no reason to trust anew.
  const std::string kept_path = state + "/ipps-trust/localhost_" + std::to_string(port);
  test::WriteFile(kept_path, "");
  run = ask(second);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("cannot be read; remove the file"), std::string::npos) << run.err;
  // The refusal must not fill the emptied file with the new certificate's fingerprint, or the next
  // run would accept it.
  EXPECT_EQ(test::ReadFile(kept_path), "");
}

// Nothing that answers, something that is not IPP, an answer that never
// comes, a printer without sizes or with absurd ones: one line, status 2,
// and no file.
TEST_F(FromIppTest, NoPpdFromWhatIsNoUsablePrinter) {
  // A printf format whose only conversion is the width. The length stays at 29700, that of A4, so
  // only the width makes the size absurd.
  const std::string absurd_size =
      "ATTR collection media-col-database {MEMBER collection media-size {MEMBER integer x-dimension %d "
      "MEMBER integer y-dimension 29700} MEMBER integer media-left-margin 300 MEMBER integer media-right-margin 300 "
      "MEMBER integer media-top-margin 300 MEMBER integer media-bottom-margin 300}\n";
  auto with_width = [&](int width) {
    char line[512];
    std::snprintf(line, sizeof line, absurd_size.c_str(), width);
    // A usable A4 stands in media-supported as well, so the refusal shows that a bad database
    // entry is not passed over in favour of the other list.
    return "ATTR keyword media-supported iso_a4_210x297mm\n" + std::string(line);
  };
  // Each peer is given the bytes to wait for and its reply; the blank line that ends an HTTP
  // header serves as the signal here.
  test::ScriptedPeer web({"\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n\r\n"
                                      "<html></html>"});
  test::ScriptedPeer silent({"\r\n\r\n", ""});
  // Answers a TLS client's hello (a handshake record, 0x16 0x03) in plain HTTP.
  test::ScriptedPeer plain({"\x16\x03", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"});
  // Nothing listens on this port, so connecting to it is refused at once instead of running into
  // the timeout.
  const int closed = orvex::testing::FreeLoopbackPort();
  struct Case {
    std::string attributes;  // empty: no printer, `uri` instead
    std::string uri;
    std::string said;
  } cases[] = {
      {"", "ipp://127.0.0.1:" + std::to_string(closed) + "/ipp/print",
       "cannot connect to 127.0.0.1:" + std::to_string(closed) + ": Connection refused"},
      {"", "ipps://127.0.0.1:" + std::to_string(plain.port()) + "/ipp/print", "over TLS: "},
      {"", "ipp://127.0.0.1:" + std::to_string(web.port()) + "/ipp/print",
       "did not answer as an IPP printer\n"},
      {"", "ipp://127.0.0.1:" + std::to_string(silent.port()) + "/ipp/print", "gave no whole answer within 1 s"},
      {"ATTR mimeMediaType document-format-supported application/pdf\n", "",
       "names no media size (media-col-database, media-supported)"},
      {with_width(0), "", "names an absurd media size in media-col-database"},
      {with_width(1000000000), "", "of 1000000000 x 29700 hundredths of a millimetre"},
      {with_width(500), "", "with margins that leave nothing to print on"},
  };
  // Three of the widths fail for different reasons: 0 is no width, 1000000000 is far too large,
  // and 500 is less than its two margins of 300 together.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    test::IppPrinter printer;
    std::string uri = c.uri;
    if (!c.attributes.empty()) {
      ASSERT_TRUE(printer.Start({"application/pdf", {}, c.attributes})) << printer.error();
      uri = printer.uri();
    }
    const std::string path = dir_.Path("none.ppd");
    // One second keeps the silent peer's case short and is the figure its message must name.
    IoRun run = RunFromIpp(uri, {"-o", path, "--timeout", "1"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err.find("opp-ppd: "), 0u) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    // The first line end is also the last character, so the message is exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a PPD was written";
  }
}

// Names as CUPS gives them for the sizes of its table, the PWG name for
// every other; sizes from media-supported when there is no database;
// resolutions from urf-supported when nothing else names them.
TEST(PpdFromPrinterAttributes, NamesSizesAndResolutions) {
  IppMessage attributes(ippNew());
  ipp_t* a = attributes.get();
  ippAddString(a, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", nullptr, "image/urf");
  static const char* const kMedia[] = {"iso_a4_210x297mm", "na_letter_8.5x11in", "na_index-4x6_4x6in",
                                       "custom_min_50x50mm", "jis_b5_182x257mm"};
  ippAddStrings(a, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-supported", 5, nullptr, kMedia);
  // In hundredths of a millimetre. Without a database these printer-wide lists are the only source
  // of margins; the expected 11.99 points are 423, so the borderless 0 is not the one taken.
  static const int kMargins[] = {0, 423};
  for (const char* side : {"media-left-margin-supported", "media-right-margin-supported",
                           "media-top-margin-supported", "media-bottom-margin-supported"}) {
    ippAddIntegers(a, IPP_TAG_PRINTER, IPP_TAG_INTEGER, side, 2, kMargins);
  }
  // Second in media-supported, so a default of Letter cannot come from simply taking the first
  // size.
  ippAddString(a, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr, "na_letter_8.5x11in");
  // RS300-600 names two resolutions, 300 and 600 dpi, and nothing else in these attributes names
  // one.
  static const char* const kUrf[] = {"W8", "SRGB24", "RS300-600", "DM1"};
  ippAddStrings(a, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "urf-supported", 4, nullptr, kUrf);

  // The URI is only passed along with the attributes; no printer stands behind it.
  Result<std::string> made = ipp::PpdFromPrinterAttributes(a, "ipp://p/ipp/print");
  ASSERT_TRUE(made.ok()) << made.status().message();
  std::unique_ptr<PpdFile> ppd = ReadPpdText(made.value());
  ASSERT_TRUE(ppd) << made.value();
  std::map<std::string, const PpdSize*> sizes;
  // The map points into the PPD's own list, so ppd has to stay alive and unchanged while it is
  // used.
  for (const PpdSize& s : ppd->sizes) sizes[s.name] = &s;
  // Five media went in; custom_min_50x50mm marks the lower bound of custom sizes and is no sheet,
  // so four come out.
  ASSERT_EQ(sizes.size(), 4u) << made.value();
  ASSERT_TRUE(sizes.count("A4") && sizes.count("Letter") && sizes.count("B5") && sizes.count("na_index-4x6_4x6in"));
  EXPECT_NEAR(sizes["A4"]->width, 595.28, 0.01);
  EXPECT_NEAR(sizes["A4"]->left, 11.99, 0.01);
  EXPECT_NEAR(sizes["A4"]->top, 841.89 - 11.99, 0.01);
  // The long side is 6 inches, and 6 times 72 is 432 points.
  EXPECT_NEAR(sizes["na_index-4x6_4x6in"]->length, 432, 0.01);
  EXPECT_EQ(FindPpdOption(ppd.get(), "PageSize")->defaultChoice, "Letter");
  EXPECT_EQ(Choices(ppd.get(), "Resolution"), (std::set<std::string>{"300dpi", "600dpi"}));
  EXPECT_NE(made.value().find("*orvexDocumentFormats: \"image/urf\"\n"), std::string::npos);
}

}  // namespace
}  // namespace orvex
