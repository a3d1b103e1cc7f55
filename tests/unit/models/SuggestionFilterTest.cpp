#include "models/SuggestionFilter.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <functional>

#include <algorithm>

namespace {

QStringList rowsOf(const SuggestionFilter& filter)
{
    QStringList rows;
    for (int i = 0; i < filter.count(); ++i)
        rows << filter.data(filter.index(i), SuggestionFilter::RowTextRole).toString();
    return rows;
}

// Waits for the answer the filter works out on the pool.
bool waitForAnswer(SuggestionFilter& filter)
{
    QSignalSpy filtered(&filter, &SuggestionFilter::filtered);
    return !filter.filtering() || filtered.wait(20000);
}

// sub-000000 ... in a shuffled order: far longer than a list filtered on the GUI thread.
QStringList longList(int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << QStringLiteral("sub-%1").arg((i * 7919) % count, 6, 10, QLatin1Char('0'));
    return texts;
}

// What the rule keeps of a list of such names, in its order: equal, beginning, holding.
QStringList expectedOf(const QStringList& texts, const QString& query)
{
    QStringList equal, beginning, holding;
    for (const QString& text : texts) {
        if (text == query)
            equal << text;
        else if (text.startsWith(query))
            beginning << text;
        else if (text.contains(query))
            holding << text;
    }
    for (QStringList* group : {&equal, &beginning, &holding})
        std::sort(group->begin(), group->end());
    return equal + beginning + holding;
}

struct RuleCase {
    const char* name;
    QStringList texts;
    QString query;
    QStringList expected;
};

class SuggestionRule : public testing::TestWithParam<RuleCase> {};

TEST_P(SuggestionRule, KeepsAndRanksTheTextsThatHoldTheQuery)
{
    SuggestionFilter filter;
    const auto tester = modeltest::attachTester(&filter);
    filter.setTexts(GetParam().texts);
    filter.setQuery(GetParam().query);
    EXPECT_FALSE(filter.filtering()) << "a short list is answered at once";
    EXPECT_EQ(rowsOf(filter), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(ShortLists, SuggestionRule,
    testing::Values(
        RuleCase{"EqualThenBeginningThenHolding", {"Video", "EO Resting", "eo", "beo"}, "eo",
                 {"eo", "EO Resting", "beo", "Video"}},
        RuleCase{"WordsInAnyOrderCaseAside", {"EO Resting", "Resting EC", "eo"}, "REST eo", {"EO Resting"}},
        RuleCase{"BlankQueryKeepsTheGivenOrder", {"b", "a", "c"}, "   ", {"b", "a", "c"}},
        RuleCase{"NothingHoldsIt", {"alpha", "beta"}, "zz", {}},
        RuleCase{"EqualTextsKeepTheirOrder", {"Ab", "aB", "ab"}, "ab", {"Ab", "aB", "ab"}}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// A long list is filtered on the pool by the same rule; until the answer is in,
// the rows stay the last answer's.
TEST(SuggestionFilter, LongListIsFilteredOnThePoolByTheSameRule)
{
    const QStringList texts = longList(200000);
    SuggestionFilter filter;
    const auto tester = modeltest::attachTester(&filter);
    filter.setTexts(texts);
    EXPECT_FALSE(filter.filtering()) << "every text, in the given order, needs no work";
    EXPECT_EQ(rowsOf(filter), texts);

    for (const QString query : {QStringLiteral("sub-0123"), QStringLiteral("99"), QStringLiteral("sub-19999")}) {
        const int before = filter.count();
        filter.setQuery(query);
        EXPECT_TRUE(filter.filtering()) << query.toStdString();
        EXPECT_EQ(filter.count(), before) << "rows kept while the answer is worked out";
        ASSERT_TRUE(waitForAnswer(filter)) << query.toStdString();
        EXPECT_EQ(rowsOf(filter), expectedOf(texts, query)) << query.toStdString();
    }
    filter.setQuery({});
    EXPECT_FALSE(filter.filtering());
    EXPECT_EQ(filter.count(), texts.size());
}

// Answers overtaken by a newer query or newer texts never become the rows.
TEST(SuggestionFilter, OvertakenAnswersAreDropped)
{
    const QStringList first = longList(2 * SuggestionFilter::kInlineTexts);
    QStringList second = first;
    for (QString& text : second)
        text.replace(QStringLiteral("sub-"), QStringLiteral("ses-"));

    SuggestionFilter filter;
    const auto tester = modeltest::attachTester(&filter);
    QSignalSpy filtered(&filter, &SuggestionFilter::filtered);
    filter.setTexts(first);
    filter.setQuery(QStringLiteral("1"));
    filter.setQuery(QStringLiteral("42"));
    filter.setTexts(second);
    ASSERT_TRUE(waitForAnswer(filter));
    EXPECT_EQ(rowsOf(filter), expectedOf(second, QStringLiteral("42")));
    // The dropped answers told nobody: one answer per change shown, the last one.
    const int answers = int(filtered.count());
    QSignalSpy later(&filter, &SuggestionFilter::filtered);
    EXPECT_FALSE(later.wait(300)) << "a dropped answer arrived after " << answers << " answers";
    EXPECT_EQ(rowsOf(filter), expectedOf(second, QStringLiteral("42")));
}

// An answer the pool has finished, its delivery already queued for the GUI
// thread, when the next keystroke (or a new list) comes: it is dropped with its
// work, and only the new answer becomes the rows.
TEST(SuggestionFilter, AnAnswerQueuedBeforeTheNextChangeIsDropped)
{
    const QStringList first = longList(2 * SuggestionFilter::kInlineTexts);
    QStringList second = first;
    for (QString& text : second)
        text.replace(QStringLiteral("sub-"), QStringLiteral("ses-"));
    struct Case {
        const char* change;
        std::function<void(SuggestionFilter&)> next;
        QStringList texts; // the rows' texts after it
        QString query;
    };
    const Case cases[] = {
        {"a keystroke", [](SuggestionFilter& f) { f.setQuery(QStringLiteral("12")); }, first, QStringLiteral("12")},
        {"new texts", [&](SuggestionFilter& f) { f.setTexts(second); }, second, QStringLiteral("1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        SuggestionFilter filter;
        const auto tester = modeltest::attachTester(&filter);
        filter.setTexts(first);
        QSignalSpy filtered(&filter, &SuggestionFilter::filtered);
        filter.setQuery(QStringLiteral("1"));
        // The pool's work is done and its answer waits in the GUI thread's
        // queue: this thread has not run its events since.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
        c.next(filter);
        ASSERT_TRUE(waitForAnswer(filter));
        QCoreApplication::processEvents(); // whatever else was queued
        EXPECT_EQ(filtered.count(), 1) << "the dropped answer was shown too";
        EXPECT_EQ(rowsOf(filter), expectedOf(c.texts, c.query));
        EXPECT_FALSE(filter.filtering());
    }
}

TEST(SuggestionFilter, TextAtOutsideTheRowsIsEmpty)
{
    SuggestionFilter filter;
    filter.setTexts({"a", "ab"});
    filter.setQuery(QStringLiteral("b"));
    EXPECT_EQ(filter.textAt(0), QStringLiteral("ab"));
    EXPECT_EQ(filter.textAt(1), QString());
    EXPECT_EQ(filter.textAt(-1), QString());
}

} // namespace
