// A short run of the mixed load of bench/load.sh: many clients reading and
// writing one profile while the assistant commits into its database through
// its own connection. Every answer is the expected one and every
// acknowledged write reads back at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "support/app_site.hpp"
#include "support/load_run.hpp"

namespace arborel {
namespace {

const std::string TOKEN = "owner-Token_0123456789";

TEST(ApplicationUnderMixedLoad, ClientsAndTheAssistantLoseNoWriteAndMeetNoServerError) {
  testing::AppSite site({}, nullptr, security::SecuritySettings(security::loopback_host_names(), TOKEN));
  test::LoadTarget target{site.port(), site.data_directory(), TOKEN};
  test::LoadOptions options;
  options.persons = 2000;
  options.clients = 16;
  options.duration = std::chrono::seconds(4);
  options.seed = 5;
  auto profile = test::seed_load_profile(target, options);
  auto report = test::run_load(target, profile, options);

  std::ostringstream printed;
  test::print_load_report(printed, report);
  SCOPED_TRACE(printed.str());
  EXPECT_EQ(report.server_errors, 0u);
  EXPECT_EQ(report.unexpected_answers, 0u);
  EXPECT_EQ(report.transport_errors, 0u);
  EXPECT_EQ(report.assistant_failures, 0u);
  EXPECT_EQ(report.lost_writes, 0u);
  // The run did write, from both sides, and read it all back.
  EXPECT_GT(report.acknowledged_writes, 0u);
  EXPECT_GT(report.assistant_commits, 0u);
  EXPECT_GT(report.persons_read_back, 0u);
}

}  // namespace
}  // namespace arborel
