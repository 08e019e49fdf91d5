#pragma once
// The gallery's words in English and Russian, and the choice between them.

#include <string>

namespace vh::backend::gallery {

enum class Lang { En, Ru };

struct Words {
    const char* code;        // "en"
    const char* other;       // the switch's label: the other language's own name
    const char* otherCode;
    const char* title;       // "Varnhold levels"
    const char* best;
    const char* newest;
    const char* search;
    const char* searchHint;
    const char* searchFor;   // heading before the searched text
    const char* noLevels;
    const char* by;
    const char* previous;
    const char* next;
    const char* page;
    const char* stars;       // "stars"
    const char* noRatings;
    const char* ratings;     // "ratings" after a count
    const char* field;       // "Field"
    const char* cells;       // "cells"
    const char* blocks;      // "Blocks"
    const char* uploaded;    // "Uploaded"
    const char* download;    // "Download (.zip)"
    const char* openInGame;  // "Open in Varnhold"
    const char* creator;
    const char* rank;
    const char* levelsUploaded;
    const char* levelsOf;    // heading of a creator's levels
    const char* notFound;
    const char* notFoundText;
    const char* unknown;
    const char* kinds[6];    // Brick, Metal, Forest, Water, Ice, Enemies
    const char* months[12];
};

const Words& WordsOf(Lang lang);

// ?lang= when it is "en" or "ru", else the language Accept-Language prefers of the two (English
// when it names neither). `explicitly` tells whether ?lang= chose it.
Lang ChooseLang(const std::string& langParam, const std::string& acceptLanguage, bool* explicitly);

}  // namespace vh::backend::gallery
