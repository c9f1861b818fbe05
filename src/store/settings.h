#pragma once
#include <QString>

// The two settings of the program, read from settings.ini in the data folder
// (section-less keys INITIAL_PASSWORD and WEBSITE_URL); defaults otherwise.
namespace store {

inline constexpr const char* DEFAULT_INITIAL_PASSWORD = "580746";
inline constexpr const char* DEFAULT_WEBSITE_URL = "https://www.karvelle.com";

QString initial_password();
QString website_url();

}  // namespace store
