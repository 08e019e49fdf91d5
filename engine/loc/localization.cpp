/*
 * Loads tab-separated translation tables into one shared in-memory table and looks up texts in it,
 * and also works out the system's language code. Loading checks each line as UTF-8, splits it at
 * tabs, maps the file's columns to table-wide language ids and unescapes the texts. Lookup tries
 * the current language, then English, then returns the term itself. Loading a folder selects the
 * current language again at the end, because its id is known only once a table has named it.
 */
#include "engine/loc/localization.h"

#include <SDL_locale.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/core/log.h"

namespace vh {
namespace {

constexpr const char* kFallbackLanguage = "English";

// A language id is an index into `languages`. The list only grows until Clear replaces the whole
// table, so ids already stored in rows and in `current` keep their meaning.
struct Table {
    std::vector<std::string> languages;  // index = language id
    // term -> text per language id; an empty text means "not translated".
    std::unordered_map<std::string, std::vector<std::string>> terms;
    size_t current = 0;
    std::string currentName = kFallbackLanguage;
    std::set<std::pair<std::string, std::string>> reported;  // (language, term) already logged
};

Table& State() {
    static Table table;
    return table;
}

// Returns the id of `name`, appending it when it is new, so files that name the same language
// share one id whatever their column order.
size_t LanguageId(Table& table, const std::string& name) {
    auto it = std::find(table.languages.begin(), table.languages.end(), name);
    if (it != table.languages.end())
        return static_cast<size_t>(it - table.languages.begin());
    table.languages.push_back(name);
    return table.languages.size() - 1;
}

// Decodes each sequence and checks the resulting code point. For the bytes C3 A9 the lead gives
// length 2 and, masked with 0x1F, the value 3; the next byte adds 0x29, making 0xE9, which is
// accepted. C0 80 decodes to 0, below the two-byte minimum of 0x80, and is refused.
bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t length = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        // Refuses a stray continuation byte or a sequence cut off by the end of the text, which
        // also keeps the loop below inside the view.
        if (length == 0 || i + length > s.size())
            return false;
        char32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kMin[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

// A line with n tabs gives n + 1 fields, empty ones included, so field positions always match
// header columns. The fields are views into `line` and must be used before it changes.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// Runs after the split at tabs, so an escaped tab never starts a new column. Both characters of a
// pair are consumed together: an escaped backslash followed by 'n' gives a backslash and an 'n',
// not a line break. A lone backslash at the end is kept.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        char next = text[++i];
        if (next == 'n')
            out.push_back('\n');
        else if (next == 't')
            out.push_back('\t');
        else if (next == '\\')
            out.push_back('\\');
        else {
            // Unknown escapes stay as written, so a stray backslash is visible, not lost.
            out.push_back('\\');
            out.push_back(next);
        }
    }
    return out;
}

void ReportOnce(Table& table, const std::string& language, std::string_view term,
                const char* what) {
    // The insertion succeeds only the first time a pair is seen. A term missing from the table is
    // reported with an empty language, so it is logged once, not once per language.
    if (table.reported.emplace(language, std::string(term)).second)
        Log::Warning("Localisation: ", what, " \"", term, "\"", language.empty() ? "" : " in ",
                     language);
}

}  // namespace

bool Localization::LoadFile(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot read " + file.string();
        return false;
    }
    Table& table = State();
    std::string line;
    // Empty until the header has been read, which is how the loop tells the header from term
    // lines. If the table already holds English and German, a header naming English and Russian
    // gives {0, 2}.
    std::vector<size_t> columns;  // column index -> language id
    int lineNumber = 0;
    auto skip = [&](const char* why) {
        Log::Warning("Localisation: ", file.string(), ":", lineNumber, ": ", why, "; line skipped");
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A byte order mark would otherwise become part of the first field and the header would
        // not match "term".
        if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        if (line.empty() || line[0] == '#')
            continue;
        if (!ValidUtf8(line)) {
            skip("not valid UTF-8");
            continue;
        }
        auto fields = SplitTabs(line);
        if (columns.empty()) {
            if (fields.size() < 2 || fields[0] != "term") {
                if (error)
                    *error = file.string() + ": the first line must be term<TAB>language...";
                return false;
            }
            for (size_t i = 1; i < fields.size(); ++i) {
                if (fields[i].empty()) {
                    if (error)
                        *error = file.string() + ": empty language name in the header";
                    return false;
                }
                columns.push_back(LanguageId(table, std::string(fields[i])));
            }
            continue;
        }
        // The extra one is the term column. A shorter line is accepted; its missing texts stay
        // empty and Get falls back for them.
        if (fields.size() > columns.size() + 1) {
            skip("more columns than the header names");
            continue;
        }
        if (fields[0].empty()) {
            skip("empty term");
            continue;
        }
        std::string term(fields[0]);
        // Must come before the indexing below, which creates the entry.
        if (table.terms.count(term)) {
            skip(("term \"" + term + "\" is already defined").c_str());
            continue;
        }
        auto& texts = table.terms[term];
        // Sized for the languages known so far, so each id in `columns` fits. Rows are not widened
        // when a later file adds a language, so readers must check the size.
        texts.resize(table.languages.size());
        for (size_t i = 1; i < fields.size(); ++i)
            texts[columns[i - 1]] = Unescape(fields[i]);
    }
    if (columns.empty()) {
        if (error)
            *error = file.string() + ": no header line";
        return false;
    }
    return true;
}

int Localization::LoadFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".tsv")
            files.push_back(entry.path());
    if (ec)
        Log::Warning("Localisation: cannot list ", folder.string(), ": ", ec.message());
    // Directory order is unspecified, and the first definition of a term wins, so sorting makes
    // the outcome the same on every run.
    std::sort(files.begin(), files.end());
    int loaded = 0;
    for (const auto& file : files) {
        std::string error;
        if (LoadFile(file, &error))
            ++loaded;
        else
            Log::Warning("Localisation: ", error);
    }
    // The current language may only now be known to the table.
    SetLanguage(GetLanguage());
    return loaded;
}

void Localization::Clear() {
    // Also empties the record of reported terms, so their warnings can be logged again.
    State() = Table{};
}

bool Localization::SetLanguage(std::string_view language) {
    Table& table = State();
    auto it = std::find(table.languages.begin(), table.languages.end(), language);
    if (it == table.languages.end()) {
        // Stays quiet for English on an empty table, as happens when LoadFolder finds no files and
        // selects the default language again.
        if (!table.languages.empty() || language != kFallbackLanguage)
            Log::Warning("Localisation: unknown language \"", language, "\"");
        return false;
    }
    table.current = static_cast<size_t>(it - table.languages.begin());
    table.currentName = *it;
    return true;
}

std::string Localization::GetLanguage() {
    return State().currentName;
}

std::vector<std::string> Localization::Languages() {
    return State().languages;
}

bool Localization::Has(std::string_view term) {
    return State().terms.count(std::string(term)) > 0;
}

std::string Localization::Get(std::string_view term) {
    Table& table = State();
    auto it = table.terms.find(std::string(term));
    if (it == table.terms.end()) {
        ReportOnce(table, "", term, "missing term");
        return std::string(term);
    }
    const auto& texts = it->second;
    // The size check covers rows loaded before the current language was added: a row with one text
    // has no index 1.
    if (table.current < texts.size() && !texts[table.current].empty())
        return texts[table.current];
    // Logged even when the English text below is found, since the translation is still missing.
    ReportOnce(table, table.currentName, term, "no translation of");
    auto fallback = std::find(table.languages.begin(), table.languages.end(), kFallbackLanguage);
    size_t id = static_cast<size_t>(fallback - table.languages.begin());
    // When English is not in the table, `id` equals the number of languages, so the iterator is
    // tested as well.
    if (fallback != table.languages.end() && id < texts.size() && !texts[id].empty())
        return texts[id];
    return std::string(term);
}

namespace {

// "uk_UA.UTF-8@euro" -> "uk"; "C" and "POSIX" name no language.
std::string LanguageOfLocale(std::string_view locale) {
    // With no separator the search gives npos and the whole string is kept. "pt-BR" gives "pt",
    // and "C.UTF-8" gives "c", which is cleared below.
    std::string code(locale.substr(0, locale.find_first_of("_.@-")));
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (code == "c" || code == "posix")
        code.clear();
    return code;
}

}  // namespace

std::string SystemLanguage() {
#if defined(__linux__) && !defined(__ANDROID__)
    // The C library's order for messages: LC_ALL, LC_MESSAGES, LANG give the locale, and the
    // LANGUAGE list, when set, overrides its language unless the locale is "C".
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset, so the search goes on to the next
        // name.
        if (value && value[0]) {
            locale = value;
            break;
        }
    }
    std::string code = LanguageOfLocale(locale);
    const char* list = std::getenv("LANGUAGE");
    // An empty code means no locale or the "C" locale, and LANGUAGE is then ignored. With
    // LANG=en_US.UTF-8 and LANGUAGE=uk:ru the result is "uk"; only the first entry of the list is
    // considered.
    if (!code.empty() && list && list[0]) {
        std::string first =
            LanguageOfLocale(std::string_view(list).substr(0, std::string_view(list).find(':')));
        if (!first.empty())
            code = first;
    }
    return code;
#else
    SDL_Locale* locales = SDL_GetPreferredLocales();
    std::string code;
    // SDL returns null when it has no list and ends a list with an entry whose language is null,
    // so both are tested.
    if (locales && locales[0].language)
        code = LanguageOfLocale(locales[0].language);
    // `code` holds its own copy of the text by now, so the list can be released.
    SDL_free(locales);
    return code;
#endif
}

}  // namespace vh
