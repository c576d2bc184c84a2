// Builds every kit component in each of its states, in both appearances, and saves one PNG per component
// so a person can look at the whole kit at once.
#include "kit/ActionOrb.h"
#include "kit/BentoFeatureTile.h"
#include "kit/BentoTileBackground.h"
#include "kit/ButtonStyles.h"
#include "kit/CardBackground.h"
#include "kit/EmptyHint.h"
#include "kit/FlowLayout.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ScanButton.h"
#include "kit/ScanOrb.h"
#include "kit/SectionTitle.h"
#include "kit/Sparkline.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"
#include "kit/TileArtwork.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <functional>

using namespace qv;

namespace {

// One panel per appearance, filled with the window background, laid side by side.
class Sheet : public QWidget {
public:
    explicit Sheet(Appearance a)
    {
        // Set on the panel itself, so a light and a dark panel can stand side by side in one
        // window.
        Theme::setAppearance(this, a);
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(36, 36, 36, 36);
        grid->setHorizontalSpacing(36);
        grid->setVerticalSpacing(28);
    }
    // The cast holds because the constructor installs a QGridLayout; replacing the panel's layout
    // would break it.
    QGridLayout* grid() { return static_cast<QGridLayout*>(layout()); }
    // Puts w under a caption in a cell of its own and takes ownership of it, so builders create
    // their widgets without a parent. The cell goes to the given row and column, which must be
    // free, since a grid would draw two cells there on top of each other.
    void add(const QString& caption, QWidget* w, int row, int col)
    {
        auto* cell = new QWidget(this);
        auto* v = new QVBoxLayout(cell);
        // Room for shadows and glows, which a parent's rectangle clips.
        v->setContentsMargins(16, 0, 28, 36);
        v->setSpacing(10);
        v->addWidget(new ThemedLabel(caption, kit::systemFont(11), Theme::textTertiary(), cell));
        w->setParent(cell);
        // The alignment keeps w at its own size; without it the layout would stretch the widget to
        // the width of the cell and the picture would show a shape the component doesn't choose.
        v->addWidget(w, 0, Qt::AlignLeft | Qt::AlignTop);
        // Takes up the spare height, so captions stay level at the top when cells in one row
        // differ in height.
        v->addStretch(1);
        grid()->addWidget(cell, row, col);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Resolves the colour for this widget, so each panel gets the ground of its own
        // appearance.
        p.fillRect(rect(), Theme::windowBackground().resolve(this));
    }
};

using Builder = std::function<void(Sheet&)>;

// Runs build once for each appearance, so a builder must create new widgets on every call and keep
// none between calls: each sheet owns what it was given. Returns the file's path, or an empty one
// if the window never appeared, which makes the callers' existence check fail.
QString save(const QString& name, const Builder& build, QSize minimum = {})
{
    QWidget page;
    auto* row = new QHBoxLayout(&page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (auto a : { Appearance::light, Appearance::dark }) {
        auto* sheet = new Sheet(a);
        build(*sheet);
        row->addWidget(sheet);
    }
    // A default QSize is (-1, -1) and not valid, so by default the page has no minimum and takes
    // its size from its content.
    if (minimum.isValid())
        page.setMinimumSize(minimum);
    page.show();
    // Waits until the window is really on show, so that styles and layouts have been applied
    // before the page is measured and grabbed.
    if (!QTest::qWaitForWindowExposed(&page))
        return {};
    // Fits the page to its content after showing, when the size hints are final.
    page.adjustSize();
    const QString path = QDir(test::artifactsDir()).filePath(name + QStringLiteral(".png"));
    // Grabs the page and not a single sheet, which puts both appearances in one image.
    const QPixmap pm = page.grab();
    pm.save(path);
    return path;
}

} // namespace

class TestGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Fonts have to be in place before the first widget is built, or labels would be measured and
    // drawn with a fallback.
    void initTestCase() { kit::installFonts(); }

    void buttons()
    {
        const QString path = save("buttons", [](Sheet& s) {
            int row = 0;
            // Each pass fills two rows, primary buttons and then ghost ones: rows 0 and 1 at
            // normal size, rows 2 and 3 compact.
            for (bool compact : { false, true }) {
                auto* primary
                    = new StyledButton("开始清理", "trash", PrimaryButtonStyle { Theme::brandGradient(), compact });
                s.add(compact ? "Primary, compact" : "Primary", primary, row, 0);
                auto* pressed
                    = new StyledButton("开始清理", "trash", PrimaryButtonStyle { Theme::brandGradient(), compact });
                pressed->setDown(true);
                // setDown changes the state without sending a signal, so pressed is sent by hand
                // for whatever in the button listens to it.
                Q_EMIT pressed->pressed();
                s.add("Primary, pressed", pressed, row, 1);
                auto* alert = new StyledButton("全部删除", "", PrimaryButtonStyle { Theme::alertGradient(), compact });
                s.add("Primary, alert tint", alert, row, 2);
                auto* disabled
                    = new StyledButton("开始清理", "", PrimaryButtonStyle { Theme::brandGradient(), compact });
                disabled->setEnabled(false);
                s.add("Primary, disabled", disabled, row, 3);
                ++row;
                s.add(compact ? "Ghost, compact" : "Ghost",
                    new StyledButton("添加文件夹", "plus", GhostButtonStyle { compact }), row, 0);
                auto* gp = new StyledButton("添加文件夹", "plus", GhostButtonStyle { compact });
                gp->setDown(true);
                s.add("Ghost, pressed", gp, row, 1);
                auto* gd = new StyledButton("显示详情", "", GhostButtonStyle { compact });
                gd->setEnabled(false);
                s.add("Ghost, disabled", gd, row, 2);
                ++row;
            }
        });
        // Only the file's existence is tested here and in the other slots; whether the components
        // look right is left to the person who opens the image.
        QVERIFY(QFile::exists(path));
    }

    void scanButton()
    {
        QVERIFY(QFile::exists(save("scan_button", [](Sheet& s) {
            // The two columns differ only in the first argument, idle or scanning, so a change in
            // width or height between the states is visible along a row.
            s.add("Primary, idle", new ScanButton(false, "扫描", true, {}, {}), 0, 0);
            s.add("Primary, scanning", new ScanButton(true, "扫描", true, {}, {}), 0, 1);
            s.add("Secondary, idle", new ScanButton(false, "重新扫描", false, {}, {}), 1, 0);
            s.add("Secondary, scanning", new ScanButton(true, "重新扫描", false, {}, {}), 1, 1);
        })));
    }

    void cards()
    {
        QVERIFY(QFile::exists(save("card_background", [](Sheet& s) {
            for (bool hi : { false, true }) {
                auto* content = new QWidget;
                auto* v = new QVBoxLayout(content);
                // Without margins of its own, the content shows the card's padding alone, here 14.
                v->setContentsMargins(0, 0, 0, 0);
                v->addWidget(new ThemedLabel("系统垃圾", kit::systemFont(13.5, QFont::DemiBold), Theme::textPrimary()));
                v->addWidget(new ThemedLabel("缓存、日志与临时文件", kit::systemFont(12), Theme::textSecondary()));
                // The content is built without a parent and handed over to the card, which is then
                // handed to the sheet.
                auto* card = CardBackground::wrap(content, 14, 14, hi);
                card->setFixedWidth(220);
                s.add(hi ? "Highlighted" : "Plain (padding 14, radius 14)", card, 0, hi ? 1 : 0);
            }
            // The edge case of no padding: the text touches the card's border, with a radius of 8
            // instead of 14.
            auto* tight = CardBackground::wrap(
                new ThemedLabel("padding 0", kit::systemFont(12), Theme::textPrimary()), 0, 8, false);
            s.add("Padding 0", tight, 1, 0);
        })));
    }

    void gauges()
    {
        QVERIFY(QFile::exists(save("gauges", [](Sheet& s) {
            int col = 0;
            // Empty, ordinary, almost full, above 1 and below 0. On a full circle 0.999 leaves a
            // gap of only 0.36 degrees, and the last two values show what the gauges do outside
            // the range from 0 to 1.
            for (double v : { 0.0, 0.37, 0.999, 1.3, -0.2 }) {
                auto* ring = new RingGauge(v, 8, Theme::brandGradient(), Theme::neutral(0.08), "CPU");
                ring->setFixedSize(72, 72);
                s.add(QString("Ring %1").arg(v), ring, 0, col);
                auto* bar = new MeterBar(v, Theme::brandGradient(), 8, "磁盘");
                bar->setFixedWidth(120);
                s.add(QString("Meter %1").arg(v), bar, 1, col);
                ++col;
            }
        })));
    }

    void badgesAndTags()
    {
        QVERIFY(QFile::exists(save("badges_tags", [](Sheet& s) {
            s.add("Badge 34", new IconBadge("trash", Theme::categoryGradient("废纸篓"), 34), 0, 0);
            s.add(
                "Badge 28 caution", new IconBadge("exclamationmark.triangle.fill", Theme::cautionGradient(), 28), 0, 1);
            s.add("Badge 48 brand", new IconBadge("sparkles", Theme::brandGradient(), 48), 0, 2);
            // A name that is no symbol must still give a badge that can be built and painted.
            s.add("Badge, unknown symbol", new IconBadge("not.a.symbol", Theme::brandGradient(), 34), 0, 3);
            s.add("Tag", new Tag("常驻", Theme::blue()), 1, 0);
            s.add("Tag warning", new Tag("需要管理员权限", Theme::warning()), 1, 1);
            // Nothing limits the width here, so the tag shows the width it asks for itself.
            s.add("Tag long", new Tag("这是一个很长的标签文本，不会被截断", Theme::success()), 1, 2);
        })));
    }

    void layouts()
    {
        QVERIFY(QFile::exists(save("flow_title_empty", [](Sheet& s) {
            auto* flow = new QWidget;
            auto* fl = new FlowLayout(6, flow);
            for (const char* t : { "系统垃圾", "应用缓存", "开发垃圾", "浏览器", "废纸篓", "日志", "一个较长的标签" })
                fl->addWidget(new Tag(t, Theme::success()));
            flow->setFixedWidth(220);
            // The height of a flow layout depends on where the lines wrap, so it is asked for at
            // the same 220 pixels the widget is fixed to. This has to come after the tags are
            // added, since an empty layout would report too little.
            flow->setFixedHeight(fl->heightForWidth(220));
            s.add("Flow layout, width 220", flow, 0, 0);
            s.add("Section title", new SectionTitle("扫描结果", QString("共 12 项，可释放 1.2 GB")), 1, 0);
            s.add("Section title, no subtitle", new SectionTitle("扫描结果"), 2, 0);
            auto* hint = new EmptyHint("sparkle", "没有发现残留文件",
                "已卸载应用留下的偏好设置、缓存和支持文件都会显示在这里。这段说明很长，会换行并居中显示。");
            hint->setFixedSize(300, 300);
            s.add("Empty hint", hint, 0, 1);
            // Moves the hint's cell from one row to a span of three; adding a widget that is
            // already in the layout takes it out of its old place. Left in row 0 alone, the
            // 300-pixel hint would make that row as tall as itself and push both section titles
            // far down.
            s.grid()->addWidget(s.grid()->itemAtPosition(0, 1)->widget(), 0, 1, 3, 1);
        })));
    }

    void sparklineAndArt()
    {
        QVERIFY(QFile::exists(save("sparkline_art", [](Sheet& s) {
            auto* spark = new Sparkline({ 0.2, 0.35, 0.3, 0.6, 0.55, 0.8, 0.4, 0.5 }, Theme::brandGradient());
            spark->setFixedSize(160, 48);
            s.add("Sparkline", spark, 0, 0);
            // All samples are equal, so the series has no range of its own to scale by; the line
            // must still be drawn.
            auto* flat = new Sparkline({ 0.5, 0.5, 0.5 }, Theme::brandGradient());
            flat->setFixedSize(100, 40);
            s.add("Sparkline flat 0.5", flat, 0, 1);
            auto* bg = new BentoTileBackground(Theme::emeraldPalette(), 24);
            bg->setFixedSize(180, 110);
            s.add("Bento background", bg, 1, 0);
            // The same component with and without a tilt, to compare how much room each needs.
            s.add("Artwork -10°", new TileArtwork("wand.and.stars", Theme::violetPalette(), 72, -10), 1, 1);
            s.add("Artwork 0°", new TileArtwork("trash", Theme::sunsetPalette(), 56, 0), 1, 2);
        })));
    }

    void orbs()
    {
        QVERIFY(QFile::exists(save("action_orb", [](Sheet& s) {
            s.add("Idle", new ActionOrb("开始体检", false, {}), 0, 0);
            s.add("Busy", new ActionOrb("体检中", true, {}), 0, 1);
        })));
        QVERIFY(QFile::exists(save("scan_orb", [](Sheet& s) {
            int col = 0;
            // The start, the middle and the end of a scan; only the start has no status text.
            for (double v : { 0.0, 0.37, 1.0 }) {
                auto* orb = new ScanOrb(v, v == 0 ? "" : "正在扫描应用缓存", "~/Library/Caches/com.example.app", 180);
                orb->setFixedSize(260, 340);
                // The lone percent sign has no digit after it, so arg leaves it alone and 1.0
                // gives the caption "100 %".
                s.add(QString("%1 %").arg(int(v * 100)), orb, 0, col++);
            }
        })));
    }

    void bentoTile()
    {
        QVERIFY(QFile::exists(save("bento_tile", [](Sheet& s) {
            auto* a = new BentoFeatureTile("智能扫描", "一键体检", "系统垃圾 · 隐私痕迹 · 大文件 · 重复文件",
                "wand.and.stars", Theme::tileViolet(), 132, {});
            a->setFixedSize(300, 170);
            s.add("Tile", a, 0, 0);
            auto* b = new BentoFeatureTile("系统垃圾", "12.84 GB", "可安全清理", "trash", Theme::tileGreen(), 100, {});
            b->setFixedSize(220, 150);
            s.add("Tile", b, 0, 1);
            // The value is far too long for a tile 200 pixels wide, which makes the fitting of the
            // text visible.
            auto* c = new BentoFeatureTile(
                "重复文件", "1,234,567,890 个文件", "很长的数字会缩小", "doc.on.doc", Theme::tileBlue(), 90, {});
            c->setFixedSize(200, 150);
            s.add("Long value shrinks", c, 1, 0);
        })));
    }
};

QV_TEST_MAIN_WIDGETS(TestGallery)
#include "test_gallery.moc"
