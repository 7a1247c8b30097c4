// What the settings page saved: nothing at first, then the last save.
#include <gtest/gtest.h>

#include <string>

#include "store_fixture.h"

namespace brindlow::repository {
namespace {

class StoreSavedSettingsTest : public StoreTest {};

TEST_P(StoreSavedSettingsTest, TheLastSaveIsKept) {
  EXPECT_EQ(must(repo.SavedSettings()), "");
  mustSucceed(repo.SaveSettings(R"({"company_name":"First"})"));
  EXPECT_EQ(must(repo.SavedSettings()), R"({"company_name":"First"})");
  const std::string second = R"({"company_name":"Gøta \"2\"","bank_info":"a\r\nb"})";
  mustSucceed(repo.SaveSettings(second));
  EXPECT_EQ(must(repo.SavedSettings()), second);
}

INSTANTIATE_STORE_TEST_SUITE_P(StoreSavedSettingsTest);

}  // namespace
}  // namespace brindlow::repository
