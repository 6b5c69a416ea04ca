// The spooler's argument list read by its own convention: a value is never
// taken for an option, whatever it begins with.
#include "filter/spooler_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvex {
namespace {

// Runs ParseSpoolerArguments over argument lists of two conventions and compares the fields it
// fills, then sends a JobIdentity through the environment and back. Under kBsd an option such as
// -n or -j takes the next argument as its value, while under kOne the value is joined to its
// letter. The rows concentrate on values that look like options, since a job name such as
// "-Pother" must not change the printer.
constexpr ArgumentConvention kBsd = ArgumentConvention::kBsdLpd;
constexpr ArgumentConvention kOne = ArgumentConvention::kOneArgument;

// Builds an argv the way main() gets it: a program name in front and a null pointer at the end,
// which is the only mark of where the list stops. The vector is taken by value, so the table's row
// stays as written.
SpoolerArguments Parse(ArgumentConvention convention, std::vector<const char*> args) {
  args.insert(args.begin(), "opp-filter");
  args.push_back(nullptr);
  return ParseSpoolerArguments(convention, args.data());
}

TEST(SpoolerArguments, ReadEachConventionsValues) {
  // One argument list with the fields it must yield. The optionals tell "not given" from "given
  // but empty": "-P" alone yields the printer "", not nullopt.
  struct Case {
    const char* what;
    ArgumentConvention convention;
    std::vector<const char*> args;
    std::optional<std::string> printer;
    JobIdentity job;  // queue stays empty
    std::vector<std::string> options;
    // Comes from -i under kBsd, where "-i0" yields "0" and "-i77" yields "77". Under kOne "-i5" is
    // an indent and leaves this unset.
    std::optional<std::string> optionsFile;
    // A lone word counts only as the last argument: "acct" at the end is taken, "stray" before
    // other options is skipped.
    std::optional<std::string> accounting;
  } cases[] = {
      {"BSD lpd behind the README's if= script",
       kBsd,
       {"-Plaser", "-w132", "-l66", "-i0", "-n", "alice", "-j", "report.ps", "-h", "client", "/var/acct"},
       "laser",
       {.user = "alice", .host = "client", .name = "report.ps"},
       {},
       "0",
       "/var/acct"},
      {"BSD: job names that look like options are job names",
       kBsd,
       {"-Plaser", "-w132", "-i0", "-n", "alice", "-j", "-Pother", "-h", "host"},
       "laser",
       {.user = "alice", .host = "host", .name = "-Pother"},
       {},
       "0",
       std::nullopt},
      {"BSD: a name that would name a user, options or a job-options file",
       kBsd,
       {"-Plaser", "-i0", "-n", "alice", "-j", "-nroot", "-h", "-Zraw=1"},
       "laser",
       {.user = "alice", .host = "-Zraw=1", .name = "-nroot"},
       {},
       "0",
       std::nullopt},
      {"BSD: -j taking -i as its value names no job-options file",
       kBsd,
       {"-Plaser", "-i0", "-n", "bob", "-j", "-i4711"},
       "laser",
       {.user = "bob", .name = "-i4711"},
       {},
       "0",
       std::nullopt},
      {"BSD: an empty job name",
       kBsd,
       {"-Plaser", "-n", "bob", "-j", "", "-h", "host"},
       "laser",
       {.user = "bob", .host = "host"},
       {},
       std::nullopt,
       std::nullopt},
      {"BSD: -n as the last argument changes nothing",
       kBsd,
       {"-Plaser", "-n"},
       "laser",
       {},
       {},
       std::nullopt,
       std::nullopt},
      {"BSD: the script's own options",
       kBsd,
       {"-Plaser", "-Zmedia=A4", "-i77", "-n", "carol"},
       "laser",
       {.user = "carol"},
       {"media=A4"},
       "77",
       std::nullopt},
      {"LPRng: one argument each, the originating host first",
       kOne,
       {"-Jreport.ps", "-Plaser", "-hspooler", "-Hclient", "-j42", "-nalice", "-Zmedia=A4", "-Zsides=two-sided-long-edge",
        "acct"},
       "laser",
       {.user = "alice", .host = "client", .name = "report.ps", .id = "42"},
       {"media=A4", "sides=two-sided-long-edge"},
       std::nullopt,
       "acct"},
      {"LPRng: values that begin with option letters stay values",
       kOne,
       {"-Plaser", "-J-Pother", "-n-root", "-hspooler"},
       "laser",
       {.user = "-root", .host = "spooler", .name = "-Pother"},
       {},
       std::nullopt,
       std::nullopt},
      {"LPRng: -i is an indent, and a lone word before the end is skipped",
       kOne,
       {"-i5", "stray", "-Pa", "-Pb"},
       "b",
       {},
       {},
       std::nullopt,
       std::nullopt},
      {"-P alone names the empty printer",
       kOne,
       {"-P", "laser"},
       "",
       {},
       {},
       std::nullopt,
       "laser"},
  };
  for (const Case& c : cases) {
    // The checks below don't say which row they belong to, so the trace adds its description to a
    // failure.
    SCOPED_TRACE(c.what);
    SpoolerArguments got = Parse(c.convention, c.args);
    EXPECT_EQ(got.printer, c.printer);
    EXPECT_EQ(got.job.user, c.job.user);
    EXPECT_EQ(got.job.host, c.job.host);
    EXPECT_EQ(got.job.name, c.job.name);
    EXPECT_EQ(got.job.id, c.job.id);
    EXPECT_EQ(got.optionStrings, c.options);
    EXPECT_EQ(got.optionsFileId, c.optionsFile);
    EXPECT_EQ(got.accountingFile, c.accounting);
  }
}

TEST(JobIdentity, TravelsWholeThroughTheEnvironment) {
  // The name begins like an option and ends in an escape byte, to show that the text arrives byte
  // for byte. The id is empty on purpose, for the check of the stale variable.
  const JobIdentity sent{.queue = "laser", .user = "alice", .host = "client", .name = "-nroot\x1b", .id = ""};
  // Has to be set before the export. Without an old value in place, the check for an empty id
  // would pass even if the export skipped empty fields.
  setenv("ORVEX_JOB_ID", "left over from the spooler", 1);
  ASSERT_TRUE(ExportJobIdentity(sent));
  const JobIdentity got = JobIdentityFromEnvironment();
  EXPECT_EQ(got.queue, "laser");
  EXPECT_EQ(got.user, "alice");
  EXPECT_EQ(got.host, "client");
  EXPECT_EQ(got.name, "-nroot\x1b");
  EXPECT_EQ(got.id, "") << "an unknown field replaces what the environment held";
  // Only the shown form becomes "(none)"; the field itself stays empty.
  EXPECT_STREQ(ShownOrNone(got.id), "(none)");
}

}  // namespace
}  // namespace orvex
