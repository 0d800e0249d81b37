#include "render/Plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mailsheet::render {
namespace {

// What a run decides from its options and jobs before anything is rendered:
// which jobs, where each output goes, and which combinations are refused.
struct PlanCase {
    const char* name;
    Options options;
    std::vector<std::string> jobs;
    std::optional<Shard> shard;
    std::vector<std::string> outputs; // of this run's jobs, in order
    bool manifest;
    const char* usageError; // set: the plan is refused with it
};

Options with(void (*change)(Options&))
{
    Options o;
    change(o);
    return o;
}

const PlanCase kPlans[] = {
    {"one_job_beside_itself", {}, {"in/a.job"}, {}, {"in/a.pdf"}, false, nullptr},
    {"one_job_to_a_file", with([](Options& o) { o.out = "x.pdf"; }), {"in/a.job"}, {}, {"x.pdf"}, false, nullptr},
    {"jobs_into_a_folder", with([](Options& o) { o.out = "out"; }), {"in/b.job", "a"}, {},
     {"out/b.pdf", "out/a.pdf"}, false, nullptr},
    {"png_pages_have_a_base", with([](Options& o) { o.png = true; }), {"in/a.job"}, {}, {"in/a"}, false, nullptr},
    {"standard_input_in_a_folder", with([](Options& o) { o.out = "out/"; }), {"-"}, {}, {"out/stdin.pdf"}, false,
     nullptr},
    {"standard_input_to_standard_output", {}, {"-"}, {}, {"-"}, false, nullptr},
    // A shard takes every count-th job of the sorted list without repeats,
    // the same list in every shard, and keeps a manifest.
    {"shard_of_the_sorted_list", with([](Options& o) { o.out = "out"; }), {"c.job", "a.job", "b.job", "a.job"},
     Shard{1, 2}, {"out/b.pdf"}, true, nullptr},
    {"manifest_is_shard_0_of_1", with([](Options& o) { o.out = "out", o.manifest = true; }), {"b.job", "a.job"}, {},
     {"out/a.pdf", "out/b.pdf"}, true, nullptr},
    {"skip_existing_needs_a_folder", with([](Options& o) { o.skipExisting = true; }), {"a.job"}, {}, {}, true,
     "--jobs-from, --shard, --skip-existing and --manifest need -o FOLDER for the manifest"},
    {"standard_output_takes_one_job", with([](Options& o) { o.out = "-"; }), {"a.job", "b.job"}, {}, {}, false,
     "-o - writes one PDF: give one job"},
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, DecidesJobsOutputsAndManifest)
{
    const PlanCase& c = GetParam();
    try {
        const Plan plan = makePlan(c.options, c.jobs, c.shard);
        ASSERT_EQ(c.usageError, nullptr) << "not refused";
        std::vector<std::string> outputs;
        for (std::size_t k = 0; k < plan.size(); ++k)
            outputs.push_back(outputPath(c.options, plan, plan.job(k)));
        EXPECT_EQ(outputs, c.outputs);
        EXPECT_EQ(plan.manifest, c.manifest);
    } catch (const UsageError& e) {
        ASSERT_NE(c.usageError, nullptr) << "refused: " << e.message;
        EXPECT_EQ(e.message, c.usageError);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanTest, ::testing::ValuesIn(kPlans),
                         [](const auto& info) { return std::string(info.param.name); });

// Two jobs that would write one file: the later one in the list is refused,
// naming the earlier, whichever worker gets to it first.
TEST(PlanRefusals, ALaterJobWritingAnEarlierOnesOutputIsRefused)
{
    Options o;
    o.out = "out";
    const std::vector<std::string> jobs{"x/a.job", "y/b.job", "y/a.job"};
    const Plan plan = makePlan(o, jobs, std::nullopt);
    const std::vector<std::optional<std::string>> refused = refusedForSharedOutput(o, plan);
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0], std::nullopt);
    EXPECT_EQ(refused[1], std::nullopt);
    EXPECT_EQ(refused[2], "Output out/a.pdf is also the output of x/a.job");

    o.data = true; // a data dump writes no file
    EXPECT_EQ(refusedForSharedOutput(o, makePlan(o, jobs, std::nullopt)),
              (std::vector<std::optional<std::string>>(3)));
}

} // namespace
} // namespace mailsheet::render
