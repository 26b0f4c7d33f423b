#include "site/network_dump.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatDump, OneTabSeparatedLinePerMemberInIdOrder) {
  std::vector<Member> members(3);
  members[0] = {30, false, "Anna \"Bee\" Berg", "Lund, Sweden", {-4, 10}};
  members[1] = {-4, true, "DJ \\m/", "", {30}};
  members[2] = {10, false, "Zoë", "São Paulo, Brazil", {30}};
  MemberNetwork network(members);
  EXPECT_EQ(formatDump(network),
            "-4\t1\tDJ \\m/\t\t30\n"
            "10\t0\tZoë\tSão Paulo, Brazil\t30\n"
            "30\t0\tAnna \"Bee\" Berg\tLund, Sweden\t-4 10\n");
}

TEST(FormatDump, MemberWithoutFriendsEndsWithAnEmptyField) {
  MemberNetwork network({Member{5, false, "Solo", "Oslo, Norway", {}}});
  EXPECT_EQ(formatDump(network), "5\t0\tSolo\tOslo, Norway\t\n");
}

TEST(WriteDumpFile, ReportsAFileThatCannotBeCreated) {
  Status status = writeDumpFile(testing::TempDir() + "no-such-dir/dump.txt", MemberNetwork());
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find("cannot create"), std::string::npos);
}

}  // namespace
