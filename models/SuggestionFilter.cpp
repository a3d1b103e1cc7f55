/*
 * Filters and ranks a list of texts against a typed query. A change of texts or query ends in
 * refilter(), which answers a blank query or a short list at once and hands a long list to the
 * pool, whose answer comes back through onPoolAnswer(). Both paths finish in show(), which swaps
 * the visible rows. The collation order depends only on the texts, so it outlives a change of
 * query, while matching is redone for each one. Pool work holds its own copies and a shared cancel
 * flag and never touches the object.
 */
#include "SuggestionFilter.h"

#include <QCollator>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <numeric>

namespace {

// How many texts go between two looks at the cancel flag.
constexpr int kCancelStride = 4096;

// Relaxed is enough, as the flag only asks the work to stop and guards no other data. A count
// starting at 0 looks at the flag at 0, 4096, 8192 and so on.
bool cancelledAt(int i, const std::atomic<bool>& cancelled)
{
    return i % kCancelStride == 0 && cancelled.load(std::memory_order_relaxed);
}

} // namespace

SuggestionFilter::SuggestionFilter(QObject* parent)
    : QAbstractListModel(parent)
{
}

SuggestionFilter::~SuggestionFilter()
{
    cancelPending();
    cancelOrdering();
}

int SuggestionFilter::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return showingAll ? int(shownTexts.size()) : int(shownRows.size());
}

QVariant SuggestionFilter::data(const QModelIndex& index, int role) const
{
    if (role != RowTextRole && role != Qt::DisplayRole)
        return {};
    return textAt(index.row());
}

QHash<int, QByteArray> SuggestionFilter::roleNames() const
{
    return {{RowTextRole, QByteArrayLiteral("rowText")}};
}

QString SuggestionFilter::textAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    // With shownRows {7, 2}, row 1 shows text 2; when everything is shown the row is the index
    // itself.
    return shownTexts.at(showingAll ? row : shownRows[size_t(row)]);
}

void SuggestionFilter::setTexts(const QStringList& texts)
{
    if (texts == allTexts)
        return;
    // Both go, since the running order belongs to the old list; setQuery() leaves the ordering
    // alone so that the next query can use it.
    cancelPending();
    cancelOrdering();
    allTexts = texts;
    ordered.reset();
    Q_EMIT textsChanged();
    refilter();
}

void SuggestionFilter::setQuery(const QString& query)
{
    if (query == currentQuery)
        return;
    currentQuery = query;
    Q_EMIT queryChanged();
    refilter();
}

void SuggestionFilter::refilter()
{
    cancelPending();
    // A blank query needs no order, so even a long list is shown at once. An ordering already
    // under way runs on for the next query.
    if (currentQuery.trimmed().isEmpty()) {
        show(allTexts, true, {});
        return;
    }
    // 5000 texts are still handled here, 5001 go to the pool.
    if (allTexts.size() > kInlineTexts) {
        startOnPool();
        return;
    }
    const std::atomic<bool> never{false};
    if (!ordered)
        ordered = order(allTexts, never);
    show(allTexts, false, match(*ordered, currentQuery, never));
}

void SuggestionFilter::startOnPool()
{
    // A default-made future is not valid, so this holds only until the first query on these texts;
    // later queries attach to the same ordering.
    if (!ordering.isValid()) {
        orderingCancelled = std::make_shared<std::atomic<bool>>(false);
        ordering = QtConcurrent::run([texts = allTexts, cancelled = orderingCancelled] {
            return order(texts, *cancelled);
        });
    }
    pendingCancelled = std::make_shared<std::atomic<bool>>(false);
    pending = new QFutureWatcher<Answer>(this);
    // Connected before the future is set, so that a finish cannot be missed. The Async launch
    // keeps the matching off this thread even when the order is already known.
    connect(pending, &QFutureWatcherBase::finished, this, &SuggestionFilter::onPoolAnswer);
    // Matched on the pool once the order is known; new texts cancel both.
    pending->setFuture(ordering.then(QtFuture::Launch::Async,
        [query = currentQuery, cancelled = pendingCancelled](const std::shared_ptr<const Ordered>& known) {
            Answer answer;
            // An ordering cut short gives a meaningless order, but setTexts() cancels the pending
            // answer along with it, so such an order is never shown.
            if (cancelled->load())
                return answer;
            answer.texts = known->texts;
            answer.rows = match(*known, query, *cancelled);
            return answer;
        }));
    Q_EMIT filteringChanged();
}

void SuggestionFilter::onPoolAnswer()
{
    // Only the current work is connected: what cancelPending() dropped never arrives.
    Answer answer = pending->result();
    // Deleted later because this runs inside the watcher's own signal. The pointer is cleared
    // first so that filtering() already reads false when filteringChanged goes out; the rows
    // follow in show().
    pending->deleteLater();
    pending = nullptr;
    pendingCancelled.reset();
    Q_EMIT filteringChanged();
    show(answer.texts, false, std::move(answer.rows));
}

void SuggestionFilter::cancelOrdering()
{
    if (orderingCancelled)
        orderingCancelled->store(true);
    orderingCancelled.reset();
    ordering = {};
}

void SuggestionFilter::cancelPending()
{
    if (!pending)
        return;
    pendingCancelled->store(true);
    // The work may still run to its next look at the flag; without the connection its finish goes
    // unnoticed.
    pending->disconnect(this);
    pending->deleteLater();
    pending = nullptr;
    pendingCancelled.reset();
    Q_EMIT filteringChanged();
}

void SuggestionFilter::show(const QStringList& texts, bool all, std::vector<int> rows)
{
    const int before = rowCount();
    beginResetModel();
    // Texts, mode and rows change within one reset, because the rows are indices into exactly
    // these texts.
    shownTexts = texts;
    showingAll = all;
    shownRows = std::move(rows);
    endResetModel();
    if (rowCount() != before)
        Q_EMIT countChanged();
    Q_EMIT filtered();
}

std::shared_ptr<const SuggestionFilter::Ordered> SuggestionFilter::order(const QStringList& texts,
                                                                         const std::atomic<bool>& cancelled)
{
    auto result = std::make_shared<Ordered>();
    result->texts = texts;
    const int n = int(texts.size());
    // Case aside, as the matching: no lowered copy of the list is kept.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    result->collated.resize(size_t(n));
    std::iota(result->collated.begin(), result->collated.end(), 0);
    int compared = 0;
    bool stopped = false;
    // Once cancelled, the sort (a merge, safe with any answers) runs on with every
    // pair equal: its order is thrown away, it only has to end soon.
    std::stable_sort(result->collated.begin(), result->collated.end(), [&](int a, int b) {
        // The stop is latched, since cancelledAt() is true only at multiples of the stride.
        if (stopped || (stopped = cancelledAt(++compared, cancelled)))
            return false;
        return collator.compare(texts.at(a), texts.at(b)) < 0;
    });
    return result;
}

std::vector<int> SuggestionFilter::match(const Ordered& ordered, const QString& query,
                                         const std::atomic<bool>& cancelled)
{
    const QString q = query.trimmed().toLower();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = q.split(blanks, Qt::SkipEmptyParts);
    // The texts equal to the query, those it begins, the others.
    std::vector<int> equal, beginning, other;
    int seen = 0;
    // Walking in collation order leaves each group sorted without another sort. For the query "foo
    // ba", "Foo Ba" is equal, "foo bar" is begun by it, and "bar foo" holds both words and goes
    // with the others.
    for (const int i : ordered.collated) {
        if (cancelledAt(seen++, cancelled))
            return {};
        const QString& text = ordered.texts.at(i);
        const bool all = std::all_of(words.cbegin(), words.cend(),
            [&text](const QString& word) { return text.contains(word, Qt::CaseInsensitive); });
        if (!all)
            continue;
        if (text.compare(q, Qt::CaseInsensitive) == 0)
            equal.push_back(i);
        else if (text.startsWith(q, Qt::CaseInsensitive))
            beginning.push_back(i);
        else
            other.push_back(i);
    }
    equal.insert(equal.end(), beginning.begin(), beginning.end());
    equal.insert(equal.end(), other.begin(), other.end());
    return equal;
}
