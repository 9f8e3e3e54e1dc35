/*
 * Checks what the settings singleton logs, reports and returns from lookups when the configured
 * language is not an available one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "support/log_capture.h"

namespace {

TEST(settings_instance, unknown_language_is_reported_once_and_falls_back_to_codes) {
    // Must precede the first instance() call, whose start-up messages are compared below.
    const tirov_test::log_capture log;
    tirov::settings& store = tirov::settings::instance();
    tirov::settings& again = tirov::settings::instance();

    EXPECT_EQ(&store, &again);
    // Compares the whole log, so a second initialization by the later instance() call would fail
    // here.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"initializing settings...",
                                        "no such language: xx_XX, available: en_US, de_DE",
                                        "settings initialized!"}));
    EXPECT_EQ(log.level("no such language: xx_XX, available: en_US, de_DE"), "ERROR");
    // The unknown language stays set; neither en_US nor de_DE replaces it.
    EXPECT_EQ(store.get_lang(), "xx_XX");
    EXPECT_EQ(store.i18n("GREETING"), "GREETING");
    // The code as text has no directive for the argument: the format-error fallback.
    EXPECT_EQ(store.i18n("GREETING", std::string("you")), "ERROR_I18N_FORMAT_PREFIXyou");
}

}  // namespace
