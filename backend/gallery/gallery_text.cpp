#include "backend/gallery/gallery_text.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace vh::backend::gallery {

namespace {

const Words kEnglish = {
    "en", "Русский", "ru", "Varnhold levels", "Best", "Newest", "Search", "Part of a level name",
    "Levels named like", "No levels found", "by", "Previous", "Next", "Page", "Stars", "Not rated yet",
    "ratings", "Field", "cells", "Blocks", "Uploaded", "Download (.zip)", "Open in Varnhold", "Creator",
    "Rank", "Levels uploaded", "Levels", "Not found", "There is no such level or player here.", "unknown",
    {"Brick", "Metal", "Forest", "Water", "Ice", "Enemies"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
     "November", "December"},
};

const Words kRussian = {
    "ru", "English", "en", "Уровни Varnhold", "Лучшие", "Новые", "Найти", "Часть названия уровня",
    "Уровни с названием", "Уровни не найдены", "автор:", "Назад", "Дальше", "Страница", "Звёзды",
    "Оценок пока нет", "оценок", "Поле", "клеток", "Блоки", "Загружен", "Скачать (.zip)",
    "Открыть в Varnhold", "Автор", "Рейтинг", "Загружено уровней", "Уровни", "Не найдено",
    "Такого уровня или игрока здесь нет.", "неизвестно",
    {"Кирпич", "Металл", "Лес", "Вода", "Лёд", "Враги"},
    {"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября", "октября",
     "ноября", "декабря"},
};

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

const Words& WordsOf(Lang lang) { return lang == Lang::Ru ? kRussian : kEnglish; }

Lang ChooseLang(const std::string& langParam, const std::string& acceptLanguage, bool* explicitly) {
    *explicitly = false;
    if (langParam == "ru" || langParam == "en") {
        *explicitly = true;
        return langParam == "ru" ? Lang::Ru : Lang::En;
    }
    // "ru-RU,ru;q=0.9,en;q=0.8": the highest weight wins, the earlier of equal ones.
    double bestWeight = 0;
    Lang best = Lang::En;
    std::string_view rest = acceptLanguage.size() > 4096 ? std::string_view() : std::string_view(acceptLanguage);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view item = Trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        size_t semi = item.find(';');
        std::string tag = Lower(Trim(item.substr(0, semi)));
        double weight = 1;
        if (semi != std::string_view::npos) {
            std::string params = Lower(item.substr(semi + 1));
            size_t q = params.find("q=");
            if (q != std::string::npos) weight = std::strtod(params.c_str() + q + 2, nullptr);
        }
        std::string primary = tag.substr(0, tag.find('-'));
        if ((primary == "ru" || primary == "en") && weight > bestWeight) {
            bestWeight = weight;
            best = primary == "ru" ? Lang::Ru : Lang::En;
        }
    }
    return best;
}

}  // namespace vh::backend::gallery
