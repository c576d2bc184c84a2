/*
 * Simulates an app store in memory and shows it as a tree of numbered elements: an application
 * with a menu bar and windows, and three elements per row in the first window. The state is loaded
 * once, at construction, and the rows' times count from start(). No timer runs: textAttribute()
 * and press() call advance(), which moves the rows to the clock's present and writes a finished
 * row's version into its bundle. The public methods hold the mutex throughout, so the helpers they
 * call must not lock it again.
 */
#include "platform/AtomicSave.h"
#include "platform/PropertyList.h"
#include "platform/StoreApp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <plist/plist.h>

#include <cmath>

namespace qv::platform {

namespace {

// A small simulated store. Its rows move through update → loading (one second) → rising percentages → open;
// a row with a wait shows its waiting label first. Nothing moves before the updates page has been opened (or
// the state says the store already runs). The state lives in memory; only the installed bundle's Info.plist and
// events.log are written.
class SimulatedStore final : public StoreApp {
public:
    SimulatedStore(QString root, std::function<qint64()> clock)
        : m_dir(root.isEmpty() ? QString() : root + QStringLiteral("/appstore"))
        , m_clock(std::move(clock))
    {
        // Runs once the clock is in place, since start() reads it when the state says the store
        // already runs. With an empty root it returns at once and the store counts as not
        // installed.
        load();
    }

    bool installed() override
    {
        QMutexLocker lock(&m_mutex);
        return m_installed;
    }

    bool running() override
    {
        QMutexLocker lock(&m_mutex);
        return m_installed && m_running;
    }

    bool openHidden(const QUrl& url) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_installed)
            return false;
        // Logged before the URL is checked, so a refused URL leaves its line in events.log too.
        log(QStringLiteral("open ") + url.toString());
        // The URL's host is case-insensitive and arrives lower-cased.
        if (url.toString().compare(QLatin1String("macappstore://showUpdatesPage"), Qt::CaseInsensitive) != 0)
            return false;
        m_running = true;
        start();
        return true;
    }

    void hide() override
    {
        QMutexLocker lock(&m_mutex);
        if (m_installed && m_running)
            log(QStringLiteral("hide"));
    }

    void activate() override
    {
        QMutexLocker lock(&m_mutex);
        if (m_installed && m_running)
            log(QStringLiteral("activate"));
    }

    // The argument has no effect: the answer is the state's value, or false when the store is not
    // installed.
    bool trusted(bool) override
    {
        QMutexLocker lock(&m_mutex);
        return m_installed && m_trusted;
    }

    std::optional<StoreElement> applicationElement() override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_installed || !m_running)
            return std::nullopt;
        return StoreElement { appId };
    }

    std::optional<QString> textAttribute(StoreElement element, const QString& name) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_installed || !m_running)
            return std::nullopt;
        // Reading a text is what moves the simulation, so the label belongs to the moment of the
        // read. This must come before the row's kind is looked at.
        advance();
        const quint64 id = element.id;
        if (name == QLatin1String("AXRole")) {
            if (id == appId)
                return QStringLiteral("AXApplication");
            if (id == menuBarId)
                return QStringLiteral("AXMenuBar");
            if (id >= windowId && id < windowId + quint64(m_windows))
                return QStringLiteral("AXWindow");
            if (auto row = rowOf(id))
                return part(id) == 2 ? QStringLiteral("AXButton") : QStringLiteral("AXStaticText");
            return std::nullopt;
        }
        // Elements outside the rows, such as windows, have a role but no other text.
        auto row = rowOf(id);
        if (!row)
            return std::nullopt;
        const Row& r = m_rows[*row];
        switch (part(id)) {
        case 0:
            return name == QLatin1String("AXValue") ? std::optional(r.name) : std::nullopt;
        case 1:
            return name == QLatin1String("AXValue") ? std::optional(r.detail) : std::nullopt;
        default: {
            // Some buttons carry their label as title, others leave the title empty and describe themselves.
            const bool asTitle = *row % 2 == 0;
            // The attribute not in use gives an empty string, not none: row 1 has an empty AXTitle
            // and its label in AXDescription, row 2 the reverse.
            if (name == QLatin1String("AXTitle"))
                return asTitle ? label(r) : QString();
            if (name == QLatin1String("AXDescription"))
                return asTitle ? QString() : label(r);
            return std::nullopt;
        }
        }
    }

    // The tree's shape depends only on the window and row counts, which load() fixes, so there is
    // no need for advance() here. An element without children gives an empty list, an unknown id
    // none.
    std::optional<QList<StoreElement>> elementsAttribute(StoreElement element, const QString& name) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_installed || !m_running)
            return std::nullopt;
        QList<StoreElement> windows;
        for (int w = 0; w < m_windows; ++w)
            windows.append(StoreElement { windowId + quint64(w) });
        if (element.id == appId && name == QLatin1String("AXWindows"))
            return windows;
        if (name != QLatin1String("AXChildren"))
            return std::nullopt;
        if (element.id == appId)
            return QList<StoreElement> { StoreElement { menuBarId } } + windows;
        if (element.id == menuBarId)
            return QList<StoreElement> {};
        if (element.id == windowId) { // every row sits in the first window
            // Each row adds its name, detail and button in that order, directly under the window;
            // row 2 gives the ids 1008, 1009 and 1010.
            QList<StoreElement> items;
            for (int i = 0; i < m_rows.size(); ++i)
                for (int p = 0; p < 3; ++p)
                    items.append(StoreElement { rowBase + quint64(i) * 4 + quint64(p) });
            return items;
        }
        if (element.id > windowId && element.id < windowId + quint64(m_windows))
            return QList<StoreElement> {};
        return std::nullopt;
    }

    // Only a row's button can be pressed. The result is true even where the press changes nothing,
    // as on a loading or installed row.
    bool press(StoreElement element) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_installed || !m_running)
            return false;
        auto row = rowOf(element.id);
        if (!row || part(element.id) != 2)
            return false;
        // Brings the row up to date first, so that the press acts on its present kind; a download
        // that has just reached 100 is already installed and is not paused. The log line then
        // holds the label from before the press.
        advance();
        Row& r = m_rows[*row];
        log(QStringLiteral("press ") + r.name + QLatin1Char(' ') + label(r));
        const qint64 now = m_clock();
        switch (r.kind) {
        case Kind::update:
        case Kind::paused:
            // The wait or the loading second counts from the press. The percentage is kept, so a
            // row paused at 40 goes on from 40 after loading again.
            r.since = now;
            if (r.wait > 0) {
                r.kind = Kind::waiting;
            } else {
                r.kind = Kind::loading;
            }
            break;
        case Kind::downloading:
            r.kind = Kind::paused;
            break;
        default:
            break;
        }
        return true;
    }

private:
    enum class Kind { update, paused, loading, waiting, downloading, installed, other };
    // since is the clock time in milliseconds from which the present phase, or the next share of a
    // download, is measured. wait is in seconds and speed in percent per second. rawLabel is shown
    // only for Kind::other.
    struct Row {
        QString name, detail, rawLabel;
        Kind kind = Kind::update;
        double percent = 0, speed = 0, wait = 0;
        qint64 since = 0;
        QString bundle, installsVersion;
    };

    // Ids are computed, not stored: part p of row i is 1000 + 4 * i + p, with p 0 for the name, 1
    // for the detail and 2 for the button. Windows count up from 16.
    static constexpr quint64 appId = 1, menuBarId = 2, windowId = 16, rowBase = 1000;

    // The row an id belongs to: 1006 is part 2 of row 1, while 1007 falls in the unused fourth
    // slot and gives none.
    std::optional<int> rowOf(quint64 id) const
    {
        if (id < rowBase)
            return std::nullopt;
        const quint64 row = (id - rowBase) / 4;
        // The bound is checked on the unsigned value, before it is narrowed to int.
        if (row >= quint64(m_rows.size()) || (id - rowBase) % 4 == 3)
            return std::nullopt;
        return int(row);
    }
    // Call it only for an id that rowOf() accepts, as the subtraction wraps below rowBase.
    static int part(quint64 id) { return int((id - rowBase) % 4); }

    QString label(const Row& r) const
    {
        const bool zh = m_zh;
        switch (r.kind) {
        case Kind::update:
            return zh ? QStringLiteral("更新") : QStringLiteral("Update");
        case Kind::paused:
            return zh ? QStringLiteral("继续") : QStringLiteral("Resume");
        case Kind::loading:
            return zh ? QStringLiteral("正在加载") : QStringLiteral("Loading");
        case Kind::waiting:
            return zh ? QStringLiteral("等待中") : QStringLiteral("Waiting");
        case Kind::downloading:
            // Rounding down keeps 99.7 at 99%, so rounding alone never makes an unfinished row
            // show 100%.
            return QString::number(std::floor(r.percent), 'f', 0) + QLatin1Char('%');
        case Kind::installed:
            return zh ? QStringLiteral("打开") : QStringLiteral("Open");
        case Kind::other:
            return r.rawLabel;
        }
        return {};
    }

    // The reverse of label() for its fixed words, in both languages whatever m_zh says. The match
    // is exact; percentages come back as Kind::other and are sorted out in load().
    static Kind kindOf(const QString& label)
    {
        static const QList<QPair<QStringList, Kind>> words = {
            { { QStringLiteral("更新"), QStringLiteral("Update") }, Kind::update },
            { { QStringLiteral("继续"), QStringLiteral("Resume") }, Kind::paused },
            { { QStringLiteral("正在加载"), QStringLiteral("Loading") }, Kind::loading },
            { { QStringLiteral("等待中"), QStringLiteral("Waiting") }, Kind::waiting },
            { { QStringLiteral("打开"), QStringLiteral("Open") }, Kind::installed },
        };
        for (const auto& [texts, kind] : words)
            if (texts.contains(label))
                return kind;
        return Kind::other;
    }

    // All or nothing: the members are set only after the last check, so one value of the wrong
    // type leaves the store not installed.
    void load()
    {
        if (m_dir.isEmpty())
            return;
        auto bytes = PropertyList::readSmallFile(pathFromUtf8(m_dir) / "state.json", 1 << 20);
        if (!bytes)
            return;
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
        if (!doc.isObject())
            return;
        const QJsonObject o = doc.object();
        // A missing key passes and gets its default further down; only a present one of another
        // type rejects the state.
        auto typed = [&](const char* key, QJsonValue::Type type) {
            return !o.contains(QLatin1String(key)) || o.value(QLatin1String(key)).type() == type;
        };
        if (!typed("trusted", QJsonValue::Bool) || !typed("running", QJsonValue::Bool)
            || !typed("windows", QJsonValue::Double) || !typed("language", QJsonValue::String)
            || !typed("rows", QJsonValue::Array))
            return;
        QList<Row> rows;
        for (const QJsonValue& v : o.value(QLatin1String("rows")).toArray()) {
            if (!v.isObject())
                return;
            const QJsonObject ro = v.toObject();
            for (const char* key : { "name", "detail", "label", "bundle", "installsVersion" })
                if (ro.contains(QLatin1String(key)) && !ro.value(QLatin1String(key)).isString())
                    return;
            for (const char* key : { "percent", "speed", "wait" })
                if (ro.contains(QLatin1String(key)) && !ro.value(QLatin1String(key)).isDouble())
                    return;
            Row r;
            r.name = ro.value(QLatin1String("name")).toString();
            r.detail = ro.value(QLatin1String("detail")).toString();
            r.rawLabel = ro.value(QLatin1String("label")).toString(QStringLiteral("更新"));
            r.kind = kindOf(r.rawLabel);
            r.percent = ro.value(QLatin1String("percent")).toDouble();
            // A label of "42%" makes the row a download at 42, but a percent of 42.5 beside it
            // wins. Text that is no number before the sign, as in "abc%", leaves the row as
            // Kind::other with its label unchanged.
            if (r.kind == Kind::other && r.rawLabel.endsWith(QLatin1Char('%'))) {
                bool ok = false;
                const double shown = r.rawLabel.chopped(1).toDouble(&ok);
                if (ok) {
                    r.kind = Kind::downloading;
                    if (!ro.contains(QLatin1String("percent")))
                        r.percent = shown;
                }
            }
            r.speed = ro.value(QLatin1String("speed")).toDouble();
            r.wait = ro.value(QLatin1String("wait")).toDouble();
            r.bundle = ro.value(QLatin1String("bundle")).toString();
            r.installsVersion = ro.value(QLatin1String("installsVersion")).toString();
            rows.append(r);
        }
        m_rows = rows;
        m_trusted = o.value(QLatin1String("trusted")).toBool(true);
        m_running = o.value(QLatin1String("running")).toBool(false);
        // A negative count becomes 0, and a number that is not whole falls back to 1.
        m_windows = std::max(0, o.value(QLatin1String("windows")).toInt(1));
        m_zh = o.value(QLatin1String("language")).toString(QStringLiteral("zh")) != QLatin1String("en");
        m_installed = true;
        // start() stamps the rows, so it has to follow the assignment of m_rows.
        if (m_running)
            start();
    }

    void start()
    {
        // Opening the updates page again must not stamp the rows anew, or a waiting row would
        // begin its wait again.
        if (m_started)
            return;
        m_started = true;
        const qint64 now = m_clock();
        for (Row& r : m_rows)
            r.since = now;
    }

    // Moves every row along to the clock's present.
    void advance()
    {
        // Before start() each since is still 0, and measuring from it would carry rows through
        // their phases at once.
        if (!m_started)
            return;
        const qint64 now = m_clock();
        for (Row& r : m_rows) {
            // The three steps follow the order of the phases, so one call can cross several. With
            // wait 2 and speed 10, a waiting row read 5.5 seconds after its start moves since to 2
            // s, then to 3 s, and reaches 25 percent. A waiting row without a wait stays as it is.
            if (r.kind == Kind::waiting && r.wait > 0 && now >= r.since + qint64(r.wait * 1000)) {
                // Adds the length of the phase instead of taking the present time, so that time
                // left over counts towards the next phase.
                r.since += qint64(r.wait * 1000);
                r.kind = Kind::loading;
            }
            if (r.kind == Kind::loading && now >= r.since + 1000) {
                r.since += 1000;
                r.kind = Kind::downloading;
            }
            if (r.kind == Kind::downloading && r.speed > 0) {
                r.percent = std::min(100.0, r.percent + r.speed * double(now - r.since) / 1000.0);
                // percent now covers the time up to this moment; without moving since, the next
                // call would count it twice.
                r.since = now;
                if (r.percent >= 100) {
                    r.kind = Kind::installed;
                    // Happens once per row, since no step here or in press() leads out of
                    // Kind::installed.
                    install(r);
                }
            }
        }
    }

    // The installation a later check sees: the bundle's Info.plist names the new version.
    void install(const Row& r)
    {
        // A row without a bundle or version still ends as installed, but writes nothing and logs
        // no installation.
        if (r.bundle.isEmpty() || r.installsVersion.isEmpty())
            return;
        const QString path = r.bundle + QStringLiteral("/Contents/Info.plist");
        auto bytes = PropertyList::readSmallFile(pathFromUtf8(path), 1 << 20);
        if (!bytes)
            return;
        // Stays null when the bytes cannot be parsed, which the check below relies on.
        plist_t root = nullptr;
        plist_from_memory(bytes->constData(), uint32_t(bytes->size()), &root);
        if (!root || plist_get_node_type(root) != PLIST_DICT) {
            if (root)
                plist_free(root);
            return;
        }
        // The dictionary takes ownership of the new node and replaces an earlier value, so freeing
        // root frees the string as well.
        plist_dict_set_item(
            root, "CFBundleShortVersionString", plist_new_string(r.installsVersion.toUtf8().constData()));
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &xml, &length);
        // The XML is a buffer of its own, so the tree can go first; the buffer must live until it
        // has been saved.
        plist_free(root);
        if (!xml)
            return;
        saveAtomically(Path(QFile::encodeName(path).toStdString()), QByteArrayView(xml, qsizetype(length)));
        plist_to_xml_free(xml);
        log(QStringLiteral("installed ") + r.name + QLatin1Char(' ') + r.installsVersion);
    }

    // Callers get here only with the store installed, so m_dir is not empty. A line is dropped
    // when the file cannot be opened.
    void log(const QString& line)
    {
        QFile file(m_dir + QStringLiteral("/events.log"));
        if (file.open(QIODevice::Append | QIODevice::Text))
            file.write((line + QLatin1Char('\n')).toUtf8());
    }

    QMutex m_mutex;
    QString m_dir;
    std::function<qint64()> m_clock;
    bool m_installed = false, m_running = false, m_trusted = true, m_started = false, m_zh = true;
    int m_windows = 1;
    QList<Row> m_rows;
};

} // namespace

// The clock gives milliseconds and is called while the store's mutex is held, so it must not call
// back into the store.
std::shared_ptr<StoreApp> simulatedStoreApp(const QString& root, std::function<qint64()> clockMs)
{
    return std::make_shared<SimulatedStore>(root, std::move(clockMs));
}

// One store serves the whole process. The root is read at the first call, and a later change of
// the variable has no effect.
std::shared_ptr<StoreApp> systemStoreApp()
{
    static const std::shared_ptr<StoreApp> store = simulatedStoreApp(
        qEnvironmentVariable("QUILLOTAVER_STANDIN_ROOT"), [] { return QDateTime::currentMSecsSinceEpoch(); });
    return store;
}

} // namespace qv::platform
