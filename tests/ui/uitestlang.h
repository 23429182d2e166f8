#pragma once
// Loads the program's English texts for a window test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "env/langstr.h"
#include "support/testenv.h"

namespace qelm::test {

inline void UseEnglishTexts() {
  ASSERT_TRUE(LoadLanguagesFrom((SourceDir() / "languages").string()));
  ASSERT_EQ(LangText(11), "Cancel");
}

}  // namespace qelm::test
