#pragma once
// Localization: the table that turns a term ("NTF_NO_ENEMIES", "CDS/WrongPassword", "UPLOADING")
// into the text shown to the player in the current language.
//
// Conventions:
// - Tables are UTF-8 text files (*.tsv under assets/loc), one term per line, tab-separated:
//   the header line "term<TAB>English<TAB>Russian" names the languages of its columns, every
//   other line is "term<TAB>text<TAB>text". Empty lines and lines starting with '#' are skipped.
//   Inside a text "\n" is a line break, "\t" a tab and "\\" a backslash. Each screen may keep its
//   own file; all files of the folder form one table.
// - A term defined twice keeps its first definition; a line that is not valid UTF-8 or has more
//   columns than its header is skipped. Both are logged with the file and line.
// - The language starts as "English". A term with no text in the current language shows its
//   English text, and a term not in the table shows the term itself; each case is logged once per
//   term and language, so a missing translation does not flood the log.
// - Main thread only, like the screens that call it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

class Localization {
  public:
    // Adds the terms of one table file. Returns false, with `error` set, when the file cannot be
    // read or has no valid header; bad lines inside a readable file are skipped and logged.
    static bool LoadFile(const std::filesystem::path& file, std::string* error = nullptr);
    // Adds every *.tsv file of `folder`, in name order. Returns how many files loaded.
    static int LoadFolder(const std::filesystem::path& folder);
    // Forgets every term and language, and goes back to English.
    static void Clear();

    // Makes `language` ("English", "Russian") current. An unknown name changes nothing, is logged
    // and returns false.
    static bool SetLanguage(std::string_view language);
    static std::string GetLanguage();
    // The languages named by the loaded tables, in the order first seen.
    static std::vector<std::string> Languages();

    // The text of `term` in the current language (see the fallbacks above).
    static std::string Get(std::string_view term);
    // Whether the term is in the table.
    static bool Has(std::string_view term);
};

// The device's preferred language as a lower-case ISO 639 code ("en", "ru", "uk"), or "" when
// the system names none. Read from the platform each call.
std::string SystemLanguage();

}  // namespace vh
