#include "ui/search_levels_menu.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/loc/localization.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/input_field.h"
#include "engine/ui/recycling_list.h"
#include "online/cds_helper.h"
#include "online/cds_main.h"
#include "ui/sound_managers.h"
#include "ui/ui_notification.h"

// The browser's query: which list is asked for (best, newest, a search by name, a random level),
// only the last answer kept, the order it is shown in and the range of places shown.

namespace vh {

void SearchLevelsMenu::RefreshSortOptions() {
    if (!sortByDropdown)
        return;
    sortByDropdown->options.clear();
    for (const char* term : kSortTerms)
        sortByDropdown->options.push_back(Localization::Get(term));
    sortByDropdown->SetValueWithoutNotify(static_cast<int>(sortBy));
}

void SearchLevelsMenu::SetSort(SortBy by) {
    sortBy = by;
    if (sortByDropdown)
        sortByDropdown->SetValueWithoutNotify(static_cast<int>(by));
}

void SearchLevelsMenu::SortByChanged(int option) {
    if (option < 0 || option >= static_cast<int>(std::size(kSortTerms)))
        return;
    sortBy = static_cast<SortBy>(option);
    if (lastKind != ListKind::None)
        ShowResult();
}

namespace {

// Names compared as a reader looks them up: letter case of Latin letters aside, then as written.
bool NameBefore(const std::string& a, const std::string& b) {
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    std::string la = lower(a), lb = lower(b);
    return la != lb ? la < lb : a < b;
}

}  // namespace

void SearchLevelsMenu::Sort(std::vector<online::CDSContent>& list, SortBy by) {
    using online::CDSContent;
    auto average = [](const CDSContent& c) {
        return online::CDSHelper::getAverageRating(c.rating, c.ratingCount);
    };
    switch (by) {
        case SortBy::Best:
            std::stable_sort(list.begin(), list.end(),
                             [](const CDSContent& a, const CDSContent& b) { return a.rank > b.rank; });
            break;
        case SortBy::Newest:
            std::stable_sort(list.begin(), list.end(), [](const CDSContent& a, const CDSContent& b) {
                return a.indexNumber > b.indexNumber;
            });
            break;
        case SortBy::Rating:
            std::stable_sort(list.begin(), list.end(), [&](const CDSContent& a, const CDSContent& b) {
                float x = average(a), y = average(b);
                return x != y ? x > y : a.ratingCount > b.ratingCount;
            });
            break;
        case SortBy::Name:
            std::stable_sort(list.begin(), list.end(), [](const CDSContent& a, const CDSContent& b) {
                return NameBefore(a.contentName, b.contentName);
            });
            break;
    }
}

void SearchLevelsMenu::ShowResult() {
    std::vector<online::CDSContent> ordered = result_;
    Sort(ordered, sortBy);
    contentList.clear();
    size_t from = static_cast<size_t>(std::max(1, currentFromValue));
    size_t to = static_cast<size_t>(std::max(0, currentToValue));
    for (size_t place = from; place <= to && place <= ordered.size(); ++place)
        contentList.push_back(std::move(ordered[place - 1]));
    if (levelsScrollView) {
        levelsScrollView->SetCellCount(std::min<int>(getLevelsCount(), 4));
        levelsScrollView->SetItemCount(getLevelsCount());
    }
    if (levelsNotFoundUI)
        levelsNotFoundUI->SetActive(contentList.empty());
}

void SearchLevelsMenu::Request(online::SearchOptions option, const std::string& query,
                               ListKind kind) {
    online::CDSMain* main = online::CDSMain::Instance;
    if (!main) {
        if (UINotification::Instance)
            UINotification::Instance->ShowDatabaseError(-10);
        return;
    }
    if (InviteToSignIn())
        return;
    lastKind = kind;
    // The list asked for replaces what was shown: nothing of the last one stays meanwhile, so
    // what is shown is always the answer to the last request.
    result_.clear();
    contentList.clear();
    if (levelsScrollView)
        levelsScrollView->SetItemCount(0);
    if (levelsNotFoundUI)
        levelsNotFoundUI->SetActive(false);
    auto alive = std::weak_ptr<int>(alive_);
    // Only the answer to the last request is shown: an earlier one arriving late is dropped.
    int serial = ++requestSerial_;
    main->GetContentList(
        option, online::CDSContentDatabase::MAX_RESULTS, query, currentFromValue, currentToValue,
        [this, main, alive, serial](const std::vector<online::CDSContent>& l) {
            if (alive.expired() || serial != requestSerial_)
                return;
            // Levels many players reported wait for an operator's decision.
            std::vector<online::CDSContent> list = l;
            main->StartRoutine(main->GetHiddenContentFlow(
                [this, alive, list, serial](std::vector<std::string> hidden) mutable {
                    if (alive.expired() || serial != requestSerial_)
                        return;
                    std::erase_if(list, [&](const online::CDSContent& c) {
                        return std::find(hidden.begin(), hidden.end(), c.contentID) != hidden.end();
                    });
                    OnSearchFinished(std::move(list));
                }));
        });
}

void SearchLevelsMenu::StartSearch() {
    UISoundManager::Click();
    if (levelsNotFoundUI)
        levelsNotFoundUI->SetActive(false);
    std::string text = searchInputField ? searchInputField->text() : "";
    Request(online::SearchOptions::None, text, ListKind::Search);
}

void SearchLevelsMenu::BestLevelsButtonClickEvent() {
    ShowWholeList(SortBy::Best, online::SearchOptions::TopContent, ListKind::Best);
}

void SearchLevelsMenu::NewLevelsButtonClickEvent() {
    ShowWholeList(SortBy::Newest, online::SearchOptions::NewContent, ListKind::Newest);
}

void SearchLevelsMenu::ShowWholeList(SortBy by, online::SearchOptions option, ListKind kind) {
    UISoundManager::Click();
    if (searchInputField)
        searchInputField->SetTextWithoutNotify("");
    SetSort(by);
    Request(option, "", kind);
}

void SearchLevelsMenu::RandomLevelButtonClickEvent() {
    UISoundManager::Click();
    if (searchInputField)
        searchInputField->SetTextWithoutNotify("");
    online::CDSMain* main = online::CDSMain::Instance;
    if (!main) {
        if (UINotification::Instance)
            UINotification::Instance->ShowDatabaseError(-10);
        return;
    }
    if (InviteToSignIn())
        return;
    main->GetRandomContent([this](const online::CDSContent& c) { LoadLevel(c); });
}

void SearchLevelsMenu::OnSearchFinished(std::vector<online::CDSContent> list) {
    // The service answers in ascending order of its key: the best and the newest come last.
    result_ = std::move(list);
    std::reverse(result_.begin(), result_.end());
    ShowResult();
}

bool SearchLevelsMenu::ParseWhole(const std::string& text, int* value) {
    int v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || text.empty())
        return false;
    *value = v;
    return true;
}

void SearchLevelsMenu::FromPageInputSubmitEvent(const std::string&) {
    ToPageInputSubmitEvent("");
}

void SearchLevelsMenu::ToPageInputSubmitEvent(const std::string&) {
    int from = 0, to = 0;
    if (!fromLevelInputField || !toLevelInputField)
        return;
    if (!ParseWhole(fromLevelInputField->text(), &from) ||
        !ParseWhole(toLevelInputField->text(), &to)) {
        // The fields show the range that applies again.
        SetResultBounds(currentFromValue, currentToValue);
        return;
    }
    // Places count from 1, and a range typed backwards means the same places.
    from = std::max(from, 1);
    to = std::max(to, 1);
    if (from > to)
        std::swap(from, to);
    SetResultBounds(from, to);
    if (lastKind != ListKind::None)
        ShowResult();
}

void SearchLevelsMenu::SetResultBounds(int fromValue, int toValue) {
    if (fromLevelInputField)
        fromLevelInputField->SetTextWithoutNotify(std::to_string(fromValue));
    if (toLevelInputField)
        toLevelInputField->SetTextWithoutNotify(std::to_string(toValue));
    currentFromValue = fromValue;
    currentToValue = toValue;
}

}  // namespace vh
