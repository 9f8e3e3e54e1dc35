#include <gtest/gtest.h>

#include "core/settings/settings.h"

namespace {

TEST(settings_instance, unknown_language_is_reported_once_and_falls_back_to_codes) {
    testing::internal::CaptureStdout();
    tirov::settings& store = tirov::settings::instance();
    tirov::settings& again = tirov::settings::instance();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(&store, &again);
    EXPECT_EQ(out,
              "initializing settings...\n"
              "[error] no such language: xx_XX, available: en_US, de_DE\n"
              "settings initialized!\n");
    EXPECT_EQ(store.get_lang(), "xx_XX");
    EXPECT_EQ(store.i18n("GREETING"), "GREETING");
    // The code as text has no directive for the argument: the format-error fallback.
    EXPECT_EQ(store.i18n("GREETING", std::string("you")), "ERROR_I18N_FORMAT_PREFIXyou");
}

}  // namespace
