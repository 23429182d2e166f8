// "qelmarch sample" writes notes, tabs, anchors, icons, links and
// attachments, and "qelmarch info" counts what was written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cli/runprogram.h"

namespace qelm {
namespace {

class SampleNotesCommandTest : public test::CommandLineTest {};

TEST_F(SampleNotesCommandTest, InfoCountsWhatSampleWrote) {
  std::string file = FDir.File("notes.qelm");
  // A fixed seed makes the counts repeatable; with 100 items this sample reports 20 notes.
  test::TResult r = Run({"sample", "--json", "--items", "100", "--seed", "5", file});
  ASSERT_EQ(r.Code, 0) << r.Err;
  auto report = nlohmann::json::parse(r.Out);
  EXPECT_EQ(report["notes"], 20);
  test::TResult i = Run({"info", "--json", file});
  ASSERT_EQ(i.Code, 0) << i.Err;
  auto items = nlohmann::json::parse(i.Out)["items"];
  EXPECT_EQ(items["notes"]["total"], report["notes"]);
  EXPECT_GT(items["notes"]["inTrash"], 0);
  // Each kind must match the sample's own report and be non-zero, so a kind that sample never
  // wrote would fail here.
  for (const char* kind : {"noteTabs", "anchors", "noteIcons", "links", "attachments"}) {
    EXPECT_EQ(items[kind]["total"], report[kind]) << kind;
    EXPECT_GT(items[kind]["total"], 0) << kind;
  }
  // The sample is expected to arrange its notes in exactly three trees.
  EXPECT_EQ(items["noteTrees"]["total"], 3);
}

}  // namespace
}  // namespace qelm
