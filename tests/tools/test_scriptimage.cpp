// The image frame on fixtures drawn here, with the real image kit and Ghostscript.
#include <tools/image/scriptimage.h>

#include <korvel/observer.h>

#include <support/savefaults.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <thread>

using namespace ziven;

namespace {

// Each constant is fully opaque, so exact comparisons with pixels from ToQImage also require alpha
// 255.
constexpr QRgb Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, Yellow = 0xFFFFFF00;

// 10 × 10 grey with coloured corners: red top-left, green top-right, blue bottom-left, yellow
// bottom-right.
QImage Corners()
{
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(qRgb(128, 128, 128));
    // Each corner has its own colour, so every flip or turn can be identified by where Red ends
    // up.
    image.setPixel(0, 0, Red);
    image.setPixel(9, 0, Green);
    image.setPixel(0, 9, Blue);
    image.setPixel(9, 9, Yellow);
    image.setDotsPerMeterX(2835); // 72 dpi
    image.setDotsPerMeterY(2835);
    return image;
}

// 40 × 30 with a transparent top-left quarter, red elsewhere, blue around (30, 20).
QImage Transparent()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Red);
    // The transparent quarter covers x 0..19 and y 0..14, so (2,2) shows whether alpha survived a
    // format and (35,5) stays red.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, qRgba(0, 0, 0, 0));
    // A blue block around (30, 20), so lossy formats keep its centre.
    for (int y = 17; y < 24; ++y)
        for (int x = 27; x < 34; ++x)
            image.setPixel(x, y, Blue);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

QImage Solid(int w, int h, QRgb color = qRgb(200, 100, 50))
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Every channel, alpha included, is compared on its own; a tolerance of 0 means an exact match.
bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// A missing or unreadable file yields an empty array, so a comparison with expected bytes fails
// instead of aborting the test.
QByteArray ReadAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An ASSERT inside a void helper returns only from the helper, and the calling test carries on.
void Write(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

using TSettings = TImageSettingsValues;

// Only the action id is recorded, in arrival order; LoadIsBusyAndAnnounced compares the whole
// sequence.
class Receiver : public QObject, public korvel::IKVObServerClient
{
public:
    QList<int> Actions;
    void ObServerNotification(int, int actionId, std::intptr_t) override { Actions.append(actionId); }
};

class ScriptImage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // QStandardPaths reads XDG_CACHE_HOME, so the undo spill folder checked at 568 lands
        // inside this test's temporary folder; it must be set before any frame is created.
        qputenv("XDG_CACHE_HOME", Dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    }
    QString Path(const QString &name) const { return Dir.filePath(name); }
    // A frame holding `image`, saved first as PNG and loaded, so it has a file.
    void LoadFixture(TScriptImage &frame, const QImage &image, const QString &name = QStringLiteral("fixture.png"))
    {
        ASSERT_TRUE(image.save(Path(name)));
        ASSERT_TRUE(frame.Load(Path(name))) << frame.LastError().toStdString();
    }

    // googletest builds a new fixture for each test, so every test starts with an empty folder and
    // default settings.
    QTemporaryDir Dir;
    // Every frame in a test holds a pointer to these settings; tests change Icons and Anchor
    // between calls, and a save or load of an icon empties Icons.
    TSettings Settings;
};

} // namespace

// --- formats ------------------------------------------------------------------------------------

TEST_F(ScriptImage, EveryFormatIsWrittenAndReadBack)
{
    // PS and PDF go through Ghostscript; without gs those two cases are skipped, not failed.
    const bool haveGs = !QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty();
    // Tolerance applies per channel. Alpha false means the transparent quarter must come back as
    // opaque white. The ifDefault row leaves the format to the .webp extension.
    const struct {
        TZVImageFormat Format;
        const char *Name;
        int Tolerance;
        bool Alpha; // transparency survives
    } cases[] = {
        {ifPNG, "a.png", 0, true},   {ifJPG, "a.jpg", 40, false}, {ifJPG2000, "a.jp2", 8, true},
        {ifBMP, "a.bmp", 0, true},   {ifGIF, "a.gif", 0, true},   {ifPCX, "a.pcx", 0, false},
        {ifTIFF, "a.tiff", 0, true}, {ifTGA, "a.tga", 0, true},   {ifPSD, "a.psd", 0, true},
        {ifICO, "a.ico", 0, true},   {ifPS, "a.ps", 2, false},    {ifPDF, "a.pdf", 8, true},
        {ifDefault, "a.webp", 40, true},
    };
    // Each case saves Transparent, reloads it in a fresh frame and checks size, the blue centre,
    // the red area, the transparent corner, the resolution and a non-empty file type.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        if ((c.Format == ifPS || c.Format == ifPDF) && !haveGs)
            continue;
        TScriptImage frame({}, &Settings);
        frame.SetImage(Transparent());
        ASSERT_TRUE(frame.Save(Path(QLatin1String(c.Name)), false, c.Format)) << frame.LastError().toStdString();
        TScriptImage back({}, &Settings);
        ASSERT_TRUE(back.Load(Path(QLatin1String(c.Name)))) << back.LastError().toStdString();
        EXPECT_EQ(back.Width(), 40);
        EXPECT_EQ(back.Height(), 30);
        const QImage pixels = back.ToQImage();
        EXPECT_TRUE(Near(pixels.pixel(30, 20), Blue, c.Tolerance)) << std::hex << pixels.pixel(30, 20);
        EXPECT_TRUE(Near(pixels.pixel(35, 5), Red, c.Tolerance)) << std::hex << pixels.pixel(35, 5);
        if (c.Alpha)
            EXPECT_EQ(qAlpha(pixels.pixel(2, 2)), 0);
        else
            EXPECT_TRUE(Near(pixels.pixel(2, 2), 0xFFFFFFFF, c.Tolerance)) << std::hex << pixels.pixel(2, 2);
        // 2835 dots per metre times 0.0254 metres per inch gives 72.0, and that resolution must
        // survive every format, PS and PDF included.
        EXPECT_EQ(back.Dpi(), 72);
        EXPECT_FALSE(back.FileType().isEmpty());
    }
}

TEST_F(ScriptImage, NamesAndBackups)
{
    TScriptImage frame({}, &Settings);
    LoadFixture(frame, Corners(), QStringLiteral("pic.png"));
    // No extension: the format's; a bare name lands beside the loaded file.
    ASSERT_TRUE(frame.Save(QStringLiteral("plain"), false, ifPNG));
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("plain.png"))));
    // ifDefault without extension: the loaded file's.
    ASSERT_TRUE(frame.Save(QStringLiteral("same"), false, ifDefault));
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("same.png"))));
    // Names the kit would read as patterns or frame numbers stay as they are.
    for (const char *name : {"shot[1].png", "frame%d.png", "deep/folder/x.png"}) {
        ASSERT_TRUE(frame.Save(Path(QLatin1String(name)), false, ifDefault)) << name;
        EXPECT_TRUE(QFileInfo::exists(Path(QLatin1String(name)))) << name;
    }
    // The backup holds the old bytes.
    const QByteArray old = ReadAll(Path(QStringLiteral("plain.png")));
    // The flip changes the pixels, so the new bytes differ from `old`.
    frame.ProcessSimpleFilter(sfFlipHorz);
    // With backup on, the previous file is kept as plain.bak, and a successful save clears
    // Modified.
    ASSERT_TRUE(frame.Save(Path(QStringLiteral("plain.png")), true, ifDefault));
    EXPECT_EQ(ReadAll(Path(QStringLiteral("plain.bak"))), old);
    EXPECT_NE(ReadAll(Path(QStringLiteral("plain.png"))), old);
    EXPECT_FALSE(frame.Modified());
}

TEST_F(ScriptImage, AFailedSaveKeepsTheOldFile)
{
    TScriptImage frame({}, &Settings);
    LoadFixture(frame, Solid(300, 200));
    const QString folder = Path(QStringLiteral("faults"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/out.bmp");
    Write(target, "old bytes");
    // For each fault the save must fail, the old bytes must stay in place, and no leftover file
    // may remain beside out.bmp.
    for (auto fault : {ziventest::sfFolderReadOnly, ziventest::sfFileSizeLimit}) {
        SCOPED_TRACE(ziventest::SaveFaultName(fault));
        EXPECT_FALSE(ziventest::SaveUnderFault(fault, folder, 1000, [&] { return frame.Save(target, false, ifDefault); }));
        EXPECT_EQ(ReadAll(target), QByteArray("old bytes"));
        EXPECT_EQ(ziventest::FolderEntries(folder), QStringList{QStringLiteral("out.bmp")});
    }
    // A bad icon size fails before anything is written.
    Settings.Icons = {{300, 16, 32}};
    EXPECT_FALSE(frame.Save(Path(QStringLiteral("bad.ico")), false, ifDefault));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("bad.ico"))));
    // A depth of 7 must also be refused; only the return value is checked here.
    Settings.Icons = {{16, 16, 7}};
    EXPECT_FALSE(frame.Save(Path(QStringLiteral("bad.ico")), false, ifDefault));
}

// --- icons --------------------------------------------------------------------------------------

namespace {

struct TIconEntry
{
    int Width, Height, Bits;
};

// Reads the ICO directory: a little-endian entry count at offset 4, then 16-byte entries from
// offset 6, where a width or height byte of 0 means 256 and the bit count is at entry offset 6.
// For example, entry 2 starts at 6 + 32 = 38.
QList<TIconEntry> IconDirectory(const QByteArray &bytes)
{
    QList<TIconEntry> out;
    const auto u8 = [&](int i) { return int(uchar(bytes[i])); };
    const auto u16 = [&](int i) { return u8(i) | (u8(i + 1) << 8); };
    for (int i = 0; i < u16(4); ++i) {
        const int at = 6 + 16 * i;
        out.append({u8(at) ? u8(at) : 256, u8(at + 1) ? u8(at + 1) : 256, u16(at + 6)});
    }
    return out;
}

} // namespace

TEST_F(ScriptImage, IconsHaveTheListedSizesAndDepths)
{
    TScriptImage frame({}, &Settings);
    LoadFixture(frame, Transparent());
    Settings.Icons = {{16, 16, 1}, {16, 16, 4}, {32, 32, 8}, {32, 32, 24}, {48, 48, 32}};
    ASSERT_TRUE(frame.Save(Path(QStringLiteral("i.ico")), false, ifDefault)) << frame.LastError().toStdString();
    // A successful save consumes the icon list, so the next save falls back to the empty-list rule
    // at 318.
    EXPECT_TRUE(Settings.Icons.isEmpty());
    const QList<TIconEntry> entries = IconDirectory(ReadAll(Path(QStringLiteral("i.ico"))));
    ASSERT_EQ(entries.size(), 5);
    // The entries come out in the order they were listed.
    const int bits[] = {1, 4, 8, 24, 32};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(entries[i].Bits, bits[i]);
    // The largest entry opens, and the load empties the list.
    Settings.Icons = {{16, 16, 32}};
    // Only the 48 × 48 entry is read back, and loading also empties the list that was set at 306.
    TScriptImage back({}, &Settings);
    ASSERT_TRUE(back.Load(Path(QStringLiteral("i.ico")))) << back.LastError().toStdString();
    EXPECT_TRUE(Settings.Icons.isEmpty());
    EXPECT_EQ(back.Width(), 48);
    EXPECT_EQ(qAlpha(back.ToQImage().pixel(1, 1)), 0);
    EXPECT_EQ(back.ToQImage().pixel(40, 40), Red);
    // Three 32-bit sizes read back as three entries.
    Settings.Icons = {{16, 16, 32}, {32, 32, 32}, {48, 48, 32}};
    ASSERT_TRUE(frame.Save(Path(QStringLiteral("three.ico")), false, ifICO));
    EXPECT_EQ(IconDirectory(ReadAll(Path(QStringLiteral("three.ico")))).size(), 3);
    // An empty list: one 32-bit entry fitted into 256.
    frame.SetImage(Solid(600, 400));
    ASSERT_TRUE(frame.Save(Path(QStringLiteral("one.ico")), false, ifICO));
    const QList<TIconEntry> one = IconDirectory(ReadAll(Path(QStringLiteral("one.ico"))));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].Width, 256);
    EXPECT_EQ(one[0].Height, 171);
    EXPECT_EQ(one[0].Bits, 32);
}

// --- hostile files -------------------------------------------------------------------------------

TEST_F(ScriptImage, RefusesFilesThatReachOtherFiles)
{
    // `victim` can only appear if the MSL script's write step ran.
    const QString victim = Path(QStringLiteral("written-by-msl.png"));
    // The MSL script reads the fixture and writes `victim`; the SVG and MVG pull in another file's
    // text. Every sample is named .png, so the refusal must not depend on the extension.
    const QByteArray msl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<image>\n<read filename=\"" + Path(QStringLiteral("fixture.png")).toUtf8()
                           + "\"/>\n<write filename=\"" + victim.toUtf8() + "\"/>\n</image>\n";
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"50\">"
                           "<image href=\"text:/etc/passwd\" width=\"50\" height=\"50\"/></svg>";
    const QByteArray mvg = "push graphic-context\nviewbox 0 0 50 50\nimage over 0,0 0,0 'text:/etc/passwd'\npop graphic-context\n";
    // The fixture exists, so the MSL read step would otherwise succeed.
    ASSERT_TRUE(Corners().save(Path(QStringLiteral("fixture.png"))));
    TScriptImage frame({}, &Settings);
    for (const auto &[name, bytes] : {std::pair{"msl.png", msl}, std::pair{"svg.png", svg}, std::pair{"mvg.png", mvg},
                                      std::pair{"text.png", QByteArray("just some text\n")}}) {
        SCOPED_TRACE(name);
        Write(Path(QLatin1String(name)), bytes);
        // Each refused load must set LastError and leave the frame without an image.
        EXPECT_FALSE(frame.Load(Path(QLatin1String(name))));
        EXPECT_FALSE(frame.LastError().isEmpty());
        EXPECT_FALSE(frame.Exists());
        EXPECT_FALSE(QFileInfo::exists(victim));
    }
}

TEST_F(ScriptImage, RefusesAPictureOverTheCapsBeforeDecoding)
{
    // A PNG header claiming 20000 × 20000 with one tiny data chunk.
    QImage small = Solid(4, 4);
    ASSERT_TRUE(small.save(Path(QStringLiteral("small.png"))));
    QByteArray bytes = ReadAll(Path(QStringLiteral("small.png")));
    // Writes a big-endian value. Width and height start at offsets 16 and 20: the 8-byte
    // signature, the 4-byte chunk length and the 4-byte type "IHDR" come first.
    const auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    put32(16, 20000);
    put32(20, 20000);
    // The header's checksum over "IHDR" and its 13 bytes.
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
        crc ^= uchar(bytes[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The complemented CRC goes right after the data: 16 + 13 = 29. A valid checksum means only
    // the size check can reject the file.
    put32(29, ~crc);
    Write(Path(QStringLiteral("huge.png")), bytes);
    TScriptImage frame({}, &Settings);
    EXPECT_FALSE(frame.Load(Path(QStringLiteral("huge.png"))));
    // The error must be the size refusal, not a decoding failure.
    EXPECT_TRUE(frame.LastError().contains(QStringLiteral("zu groß"))) << frame.LastError().toStdString();
    EXPECT_FALSE(frame.Load(Path(QStringLiteral("missing.png"))));
    // 40 bytes keep the 33 bytes of signature and IHDR plus 7 more, so the header parses but the
    // picture cannot.
    Write(Path(QStringLiteral("broken.png")), ReadAll(Path(QStringLiteral("small.png"))).left(40));
    EXPECT_FALSE(frame.Load(Path(QStringLiteral("broken.png"))));
    EXPECT_FALSE(frame.Exists());
}

TEST_F(ScriptImage, EndlessPostScriptStopsAtTheLimit)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
        GTEST_SKIP() << "no gs";
    // The program never ends, so the load can only stop at the time limit named in the error.
    Write(Path(QStringLiteral("loop.ps")), "%!PS-Adobe-3.0\n{ 1 pop } loop\n");
    TScriptImage frame({}, &Settings);
    EXPECT_FALSE(frame.Load(Path(QStringLiteral("loop.ps"))));
    EXPECT_TRUE(frame.LastError().contains(QLatin1String("30 Sekunden"))) << frame.LastError().toStdString();
}

// --- geometry -----------------------------------------------------------------------------------

TEST_F(ScriptImage, FlipsAndQuarterTurns)
{
    TScriptImage frame({}, &Settings);
    frame.SetImage(Corners());
    // Red moves from (0,0) to (0,9), and the vertical flip then takes it to (9,9).
    frame.ProcessSimpleFilter(sfFlipHorz); // upside down
    EXPECT_EQ(frame.ToQImage().pixel(0, 9), Red);
    frame.ProcessSimpleFilter(sfFlipVert); // left and right
    EXPECT_EQ(frame.ToQImage().pixel(9, 9), Red);

    QImage pair(2, 1, QImage::Format_ARGB32);
    pair.setPixel(0, 0, Red);
    pair.setPixel(1, 0, Blue);
    frame.SetImage(pair);
    // Turning a 2 × 1 pair makes it 1 × 2; Blue, the right pixel, must end up on top.
    frame.Rotate(90, false); // counter-clockwise: the right end comes up
    ASSERT_EQ(frame.Width(), 1);
    ASSERT_EQ(frame.Height(), 2);
    EXPECT_EQ(frame.ToQImage().pixel(0, 0), Blue);
    frame.SetImage(pair);
    // sfRotateLeft must match Rotate(90, false), while sfRotateRight brings Red up instead.
    frame.ProcessSimpleFilter(sfRotateLeft);
    EXPECT_EQ(frame.ToQImage().pixel(0, 0), Blue);
    frame.SetImage(pair);
    frame.ProcessSimpleFilter(sfRotateRight);
    EXPECT_EQ(frame.ToQImage().pixel(0, 0), Red);
}

TEST_F(ScriptImage, SizesFollowTheRules)
{
    TScriptImage frame({}, &Settings);
    frame.SetImage(Solid(400, 300));
    // A zero height keeps the aspect: 300 × 100 / 400 = 75.
    frame.Resample(100, 0);
    EXPECT_EQ(QSize(frame.Width(), frame.Height()), QSize(100, 75));
    // Both zero leaves the size unchanged.
    frame.Resample(0, 0);
    EXPECT_EQ(QSize(frame.Width(), frame.Height()), QSize(100, 75));
    frame.SetImage(Solid(50, 50));
    // The square is fitted into 800 × 600, so the height limits it to 600 × 600.
    frame.Adjust(800, 600);
    EXPECT_EQ(QSize(frame.Width(), frame.Height()), QSize(600, 600));
    frame.SetImage(Solid(100, 50, Red));
    // The 100 × 50 picture does not fill the square, so (32,2) in the uncovered area is
    // transparent while the middle is red.
    frame.Remold(64, 64);
    ASSERT_EQ(QSize(frame.Width(), frame.Height()), QSize(64, 64));
    EXPECT_EQ(qAlpha(frame.ToQImage().pixel(32, 2)), 0);
    EXPECT_EQ(frame.ToQImage().pixel(32, 32), Red);
    // Resize places the picture by the anchor; new area white with the fill alpha.
    const struct {
        TZVCropAnchor Anchor;
        QPoint Inside, Outside;
    } anchors[] = {
        {caCenter, {5, 5}, {0, 0}}, {caTop, {5, 0}, {5, 9}}, {caBottom, {5, 9}, {5, 0}},
        {caLeft, {0, 5}, {9, 5}},   {caRight, {9, 5}, {0, 5}},
    };
    for (const auto &a : anchors) {
        SCOPED_TRACE(int(a.Anchor));
        Settings.Anchor = a.Anchor;
        frame.SetImage(Solid(4, 4, Red));
        frame.Resize(10, 10, 255);
        const QImage out = frame.ToQImage();
        EXPECT_EQ(out.pixel(a.Inside), Red);
        EXPECT_EQ(out.pixel(a.Outside), 0xFFFFFFFFu);
    }
    // A border with the top anchor lies below, split left and right.
    Settings.Anchor = caTop;
    frame.SetImage(Solid(4, 4, Red));
    // Growing 4 × 4 to 6 × 6 with the top anchor splits the two extra columns one left and one
    // right and puts both extra rows below, so red starts at (1,0) and the new area is opaque
    // black.
    frame.CreateBorder(2);
    const QImage bordered = frame.ToQImage();
    EXPECT_EQ(QSize(frame.Width(), frame.Height()), QSize(6, 6));
    EXPECT_EQ(bordered.pixel(1, 0), Red);
    EXPECT_EQ(bordered.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(bordered.pixel(5, 0), 0xFF000000u);
    EXPECT_EQ(bordered.pixel(2, 5), 0xFF000000u);
}

TEST_F(ScriptImage, CroppingKeepsTheFirstRowAndColumn)
{
    TScriptImage frame({}, &Settings);
    QImage marked = Corners();
    // Row 3 carries a blue ramp x × 20, so (0,3) is qRgb(10, 20, 0) and marks where that row went.
    for (int x = 0; x < 10; ++x)
        marked.setPixel(x, 3, qRgb(10, 20, x * 20));
    frame.SetImage(marked);
    // A crop over the whole picture must give back identical pixels.
    frame.Crop(0, 0, 10, 10);
    EXPECT_EQ(frame.ToQImage(), marked.convertToFormat(QImage::Format_ARGB32).copy());
    // Removing 3 rows from the top makes old row 3 the new row 0 and moves old row 9, which is
    // blue at x 0, to row 6.
    frame.CropTop(3);
    ASSERT_EQ(QSize(frame.Width(), frame.Height()), QSize(10, 7));
    EXPECT_EQ(frame.ToQImage().pixel(0, 0), qRgb(10, 20, 0));
    EXPECT_EQ(frame.ToQImage().pixel(0, 6), Blue);
    frame.SetImage(marked);
    frame.CropBottom(3);
    ASSERT_EQ(QSize(frame.Width(), frame.Height()), QSize(10, 7));
    EXPECT_EQ(frame.ToQImage().pixel(0, 0), Red);
    frame.SetImage(marked);
    // 40 % of 10 rows adds 4, so 10 becomes 14, and the original stays on top unchanged.
    frame.Reflect(40);
    ASSERT_EQ(QSize(frame.Width(), frame.Height()), QSize(10, 14));
    EXPECT_EQ(frame.ToQImage().pixel(0, 0), Red);
    EXPECT_EQ(frame.ToQImage().pixel(9, 9), Yellow);
}

TEST_F(ScriptImage, SizesThatCannotBeProcessedRaise)
{
    TScriptImage frame({}, &Settings);
    // The frame has no image yet, so even a valid size must raise.
    EXPECT_THROW(frame.Remold(64, 64), EImageError); // no image
    frame.SetImage(Solid(20, 10));
    // Each call must raise EImageError; 16000 × 16000 is 256 million pixels.
    const std::function<void()> calls[] = {
        [&] { frame.Resample(-5, 10); },
        [&] { frame.Resize(70000, 70000, 0); },
        [&] { frame.Resize(16000, 16000, 0); }, // over 128 megapixels
        [&] { frame.CreateBorder(2147483647); },
        [&] { frame.CreateBorder(-3); },
        [&] { frame.ChangeResolution(0); },
        [&] { frame.Remold(0, 10); },
        [&] { frame.Blur(-1); },
        [&] { frame.Round(-1, 2); },
    };
    for (const auto &call : calls)
        EXPECT_THROW(call(), EImageError);
    // The failed calls must leave neither a changed size nor an undo step.
    EXPECT_EQ(QSize(frame.Width(), frame.Height()), QSize(20, 10));
    EXPECT_EQ(frame.UndoCount(), 0);
}

TEST_F(ScriptImage, EffectsRunAndLeaveOneStepEach)
{
    TScriptImage frame({}, &Settings);
    frame.SetImage(Transparent());
    const struct {
        const char *Name;
        std::function<void()> Call;
    } effects[] = {
        {"Sketch", [&] { frame.Sketch(); }},
        {"AutoSharp", [&] { frame.AutoSharp(); }},
        {"Sharpen", [&] { frame.Sharpen(50); }},
        {"UnsharpMask", [&] { frame.UnsharpMask(2, 1); }},
        {"SepiaScale", [&] { frame.ProcessSimpleFilter(sfSepiaScale); }},
        {"RedEyes", [&] { frame.ProcessSimpleFilter(sfRedEyes); }},
        {"RemoveColor", [&] { frame.RemoveColor(0x0000FF); }},
        {"Rotate", [&] { frame.Rotate(30, true); }},
        {"CreateShadow", [&] { frame.CreateShadow(3); }},
    };
    // Every effect must add exactly one step, named as in the table.
    int steps = 0;
    for (const auto &e : effects) {
        SCOPED_TRACE(e.Name);
        const QSize before(frame.Width(), frame.Height());
        e.Call();
        EXPECT_EQ(frame.UndoCount(), ++steps);
        EXPECT_EQ(frame.UndoName(), QLatin1String(e.Name));
        // A shadow widens the picture, a turn may change its size, and every other effect keeps
        // it.
        if (QLatin1String(e.Name) == QLatin1String("CreateShadow")) {
            EXPECT_GT(frame.Width(), before.width());
        } else if (QLatin1String(e.Name) != QLatin1String("Rotate")) {
            EXPECT_EQ(QSize(frame.Width(), frame.Height()), before);
        }
    }
    // Red, the colour removed, is transparent now; a turn with cropping shows no new corners.
    TScriptImage turned({}, &Settings);
    turned.SetImage(Solid(40, 30, Red));
    // Cropping after a 30° turn shrinks the width below 40 and leaves the corner opaque; without
    // cropping the picture grows and its corners are transparent.
    turned.Rotate(30, true);
    EXPECT_LT(turned.Width(), 40);
    EXPECT_EQ(qAlpha(turned.ToQImage().pixel(0, 0)), 255);
    turned.SetImage(Solid(40, 30, Red));
    turned.Rotate(30, false);
    EXPECT_GT(turned.Width(), 40);
    EXPECT_EQ(qAlpha(turned.ToQImage().pixel(0, 0)), 0);
}

// --- undo ---------------------------------------------------------------------------------------

TEST_F(ScriptImage, UndoSpillFolderIsPrivateAndFollowsItsSteps)
{
    QImage noise(64, 48, QImage::Format_RGB32);
    // A fixed seed gives the same noise on every run; ORing with 0xFF000000 makes each pixel
    // opaque.
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) | 0xFF000000u);
    auto frame = std::make_unique<TScriptImage>(TImageServices{}, &Settings);
    LoadFixture(*frame, noise);
    const QImage loaded = frame->ToQImage();
    frame->SetHistoryPackedBudget(0); // every packed step goes to a file
    for (int i = 0; i < 6; ++i)
        frame->Blur(1);
    const QString folder = frame->HistorySpillFolder();
    ASSERT_FALSE(folder.isEmpty());
    // The folder lies under the cache path set in SetUp.
    EXPECT_TRUE(folder.startsWith(Path(QStringLiteral("cache/Tessarin/Ziven/image-undo-")))) << folder.toStdString();
    // Every group and other permission bit must be clear, so only the owner can reach the spilled
    // steps.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
    const auto files = [&folder] { return QDir(folder).entryList(QDir::Files).size(); };
    EXPECT_EQ(files(), 5); // the newest step stays in memory
    EXPECT_GT(frame->HistorySpillBytes(), 0);

    // Undo and redo through the files: exact pixels.
    while (frame->Modified())
        frame->Undo();
    EXPECT_EQ(frame->ToQImage(), loaded);
    // Redoing every step captures the fully blurred state; it must differ from the loaded picture
    // (596).
    const QImage blurred = [&] {
        while (frame->RedoCount() > 0)
            frame->Redo();
        return frame->ToQImage();
    }();
    // Three undos leave three redo steps, and the new filter below must drop them together with
    // their files.
    for (int i = 0; i < 3; ++i)
        frame->Undo();
    // A new step drops the redo steps and their files.
    const qsizetype before = files();
    frame->ProcessSimpleFilter(sfGrayScale);
    EXPECT_EQ(frame->RedoCount(), 0);
    EXPECT_LT(files(), before);
    EXPECT_LE(files(), frame->UndoCount());
    while (frame->Modified())
        frame->Undo();
    EXPECT_EQ(frame->ToQImage(), loaded);
    EXPECT_NE(blurred, loaded);

    // Load and the frame's end remove the folder.
    LoadFixture(*frame, noise, QStringLiteral("again.png"));
    EXPECT_FALSE(QDir(folder).exists());
    frame->SetHistoryPackedBudget(0);
    for (int i = 0; i < 4; ++i)
        frame->Blur(1);
    const QString second = frame->HistorySpillFolder();
    ASSERT_FALSE(second.isEmpty());
    frame.reset();
    EXPECT_FALSE(QDir(second).exists());
}

TEST_F(ScriptImage, UndoRestoresExactSamples)
{
    TScriptImage frame({}, &Settings);
    // A 16-bit fixture; raw 16-bit samples (the kit's ".rgba") compare exactly.
    LoadFixture(frame, Transparent().convertToFormat(QImage::Format_RGBA64));
    ASSERT_TRUE(frame.Save(Path(QStringLiteral("before.rgba")), false, ifDefault));
    // Raw 16-bit RGBA: 40 × 30 pixels × 4 channels × 2 bytes = 9600 bytes.
    EXPECT_EQ(QFileInfo(Path(QStringLiteral("before.rgba"))).size(), 40 * 30 * 8);
    frame.Blur(2);
    frame.ChangeResolution(144);
    EXPECT_EQ(frame.Dpi(), 144);
    EXPECT_TRUE(frame.Modified());
    EXPECT_EQ(frame.UndoName(), QStringLiteral("ChangeResolution"));
    // Undo returns the steps left: 2, then 1, then 0. Only at 0 is the frame unmodified, with 72
    // dpi back.
    EXPECT_EQ(frame.Undo(), 1);
    EXPECT_TRUE(frame.Modified());
    EXPECT_EQ(frame.Undo(), 0);
    EXPECT_FALSE(frame.Modified());
    EXPECT_EQ(frame.Dpi(), 72);
    ASSERT_TRUE(frame.Save(Path(QStringLiteral("after.rgba")), false, ifDefault));
    // Identical raw samples prove the undo restored every 16-bit value, not an 8-bit copy of it.
    EXPECT_EQ(ReadAll(Path(QStringLiteral("before.rgba"))), ReadAll(Path(QStringLiteral("after.rgba"))));
    EXPECT_EQ(frame.Redo(), 1);
    EXPECT_TRUE(frame.Modified());
    EXPECT_EQ(frame.RedoName(), QStringLiteral("ChangeResolution"));
    // A new change empties redo.
    frame.Round(4, 4);
    // The step is named "RoundImage", not after the method, and the new change empties redo.
    EXPECT_EQ(frame.UndoName(), QStringLiteral("RoundImage"));
    EXPECT_EQ(frame.RedoCount(), 0);
}

TEST_F(ScriptImage, HistoryKeepsSixtyFourSteps)
{
    TScriptImage frame({}, &Settings);
    LoadFixture(frame, Corners());
    const QImage original = frame.ToQImage();
    // 70 steps against a limit of 64 drop the oldest 6, so undoing everything lands on the picture
    // after step 6.
    for (int i = 0; i < 70; ++i)
        frame.Contrast(i % 2 ? 5 : -5);
    EXPECT_EQ(frame.UndoCount(), 64);
    while (frame.Modified())
        frame.Undo();
    EXPECT_EQ(frame.UndoCount(), 0);
    EXPECT_EQ(frame.RedoCount(), 64);
    // The oldest six are gone: the picture is the one after step six.
    TScriptImage again({}, &Settings);
    LoadFixture(again, Corners(), QStringLiteral("again.png"));
    for (int i = 0; i < 6; ++i)
        again.Contrast(i % 2 ? 5 : -5);
    EXPECT_EQ(frame.ToQImage(), again.ToQImage());
    // Undo on an empty history changes nothing and leaves the image unmodified.
    EXPECT_EQ(frame.Undo(), 0);
    EXPECT_FALSE(frame.Modified());
    Q_UNUSED(original);
}

TEST_F(ScriptImage, CompoundOperationsAreOneStep)
{
    TScriptImage frame({}, &Settings);
    LoadFixture(frame, Solid(100, 50));
    // Reflect and Remold each count as one step, however many operations they take inside.
    frame.Reflect(50);
    EXPECT_EQ(frame.UndoCount(), 1);
    frame.Remold(64, 64);
    EXPECT_EQ(frame.UndoCount(), 2);
    EXPECT_FALSE(frame.DeleteSelection(0xFFFFFF)); // nothing selected: nothing happens
    EXPECT_EQ(frame.UndoCount(), 2);
    frame.SelectRect(QRect(0, 0, 10, 10));
    EXPECT_TRUE(frame.DeleteSelection(0xFFFFFF));
    EXPECT_EQ(frame.UndoCount(), 3);
    EXPECT_EQ(frame.UndoName(), QStringLiteral("DeleteSelection"));
    EXPECT_EQ(frame.Undo(), 2);
    EXPECT_EQ(frame.Undo(), 1);
    EXPECT_EQ(frame.Undo(), 0);
    EXPECT_EQ(QSize(frame.Width(), frame.Height()), QSize(100, 50));
}

// --- selection ----------------------------------------------------------------------------------

TEST_F(ScriptImage, FiltersChangeOnlyTheSelection)
{
    TScriptImage frame({}, &Settings);
    frame.SetImage(Solid(20, 20, qRgb(200, 100, 50)));
    frame.SelectRect(QRect(5, 5, 5, 5));
    // The Sel* getters give x2 and y2 as exclusive bounds, hence the −1 that turns them back into
    // a QRect.
    EXPECT_EQ(QRect(QPoint(frame.SelX1(), frame.SelY1()), QPoint(frame.SelX2() - 1, frame.SelY2() - 1)), QRect(5, 5, 5, 5));
    frame.ProcessSimpleFilter(sfNegative);
    // Negating (200, 100, 50) gives 255 − 200 = 55, 255 − 100 = 155 and 255 − 50 = 205.
    EXPECT_EQ(frame.ToQImage().pixel(6, 6), qRgb(55, 155, 205));
    EXPECT_EQ(frame.ToQImage().pixel(0, 0), qRgb(200, 100, 50));
    frame.ProcessSimpleFilter(sfGrayScale);
    const QRgb grey = frame.ToQImage().pixel(6, 6);
    EXPECT_EQ(qRed(grey), qGreen(grey));
    EXPECT_EQ(frame.ToQImage().pixel(0, 0), qRgb(200, 100, 50));
    // Two undos remove the greyscale and the negative steps.
    frame.Undo();
    frame.Undo();
    EXPECT_EQ(frame.ToQImage().pixel(6, 6), qRgb(200, 100, 50));
    // Inverted, feathered: the edge gets partial coverage.
    frame.InvertSelection();
    EXPECT_EQ(qGray(frame.SelectionMask().pixel(6, 6)), 0);
    frame.FeatherSelection();
    // (4,7) lies just outside the original rectangle's left edge, so feathering gives it partial
    // coverage.
    const int edge = qGray(frame.SelectionMask().pixel(4, 7));
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
    frame.RemoveSelection();
    EXPECT_FALSE(frame.HasSelection());
}

TEST_F(ScriptImage, MagicWandTakesTheConnectedArea)
{
    QImage image = Solid(10, 10, qRgb(100, 100, 100));
    for (int y = 0; y < 10; ++y)
        image.setPixel(5, y, qRgb(0, 0, 0)); // a wall
    // The differences from 100 are 10, 12 and 10, all within 15; the red channel at (3,3) differs
    // by 20.
    image.setPixel(2, 2, qRgb(110, 112, 90)); // within 15
    image.setPixel(3, 3, qRgb(120, 100, 100)); // beyond 15
    TScriptImage frame({}, &Settings);
    frame.SetImage(image);
    frame.SelectMagicWand(QPoint(0, 0));
    EXPECT_EQ(frame.SelX1(), 0);
    // The black wall at column 5 stops the fill, so the exclusive right bound is 5 and the rows
    // span all 10.
    EXPECT_EQ(frame.SelX2(), 5);
    EXPECT_EQ(frame.SelY2(), 10);
    EXPECT_EQ(qGray(frame.SelectionMask().pixel(2, 2)), 255);
    EXPECT_EQ(qGray(frame.SelectionMask().pixel(3, 3)), 0);
    EXPECT_EQ(qGray(frame.SelectionMask().pixel(7, 7)), 0);
    frame.SelectEllipse(QRect(0, 0, 10, 10));
    EXPECT_EQ(qGray(frame.SelectionMask().pixel(5, 5)), 255);
    EXPECT_EQ(qGray(frame.SelectionMask().pixel(0, 0)), 0);
    frame.SelectPolygon(QPolygon({QPoint(0, 0), QPoint(10, 0), QPoint(0, 10)}));
    EXPECT_EQ(qGray(frame.SelectionMask().pixel(1, 1)), 255);
    // (8,8) lies beyond the triangle's hypotenuse x + y = 10.
    EXPECT_EQ(qGray(frame.SelectionMask().pixel(8, 8)), 0);
}

TEST_F(ScriptImage, CopyPutsTheSelectionWithAlpha)
{
    QImage copied;
    TImageServices services;
    // Copy hands the image to this callback; without one, as for `headless`, Copy returns false.
    services.SetClipboardImage = [&](const QImage &image) {
        copied = image;
        return true;
    };
    TScriptImage frame(services, &Settings);
    frame.SetImage(Corners());
    frame.SelectEllipse(QRect(0, 0, 10, 10));
    ASSERT_TRUE(frame.Copy());
    // The whole 10 × 10 is copied, transparent outside the ellipse, with the grey of the centre
    // kept.
    EXPECT_EQ(copied.size(), QSize(10, 10));
    EXPECT_EQ(qAlpha(copied.pixel(0, 0)), 0);
    EXPECT_EQ(copied.pixel(5, 5), qRgb(128, 128, 128));
    TScriptImage headless({}, &Settings);
    headless.SetImage(Corners());
    EXPECT_FALSE(headless.Copy());
}

// --- busy and notifications --------------------------------------------------------------------

TEST_F(ScriptImage, LoadIsBusyAndAnnounced)
{
    ASSERT_TRUE(Corners().save(Path(QStringLiteral("c.png"))));
    korvel::TKVObServer bus;
    Receiver receiver;
    bus.RegisterNotifications(&receiver);
    TImageServices services;
    services.ObServer = &bus;
    TScriptImage direct(services, &Settings);
    ASSERT_TRUE(direct.Load(Path(QStringLiteral("c.png"))));
    // A load announces busy begin, busy end, then the change; a filter announces only the change.
    EXPECT_EQ(receiver.Actions, (QList<int>{korvel::oaBusyBegin, korvel::oaBusyEnd, korvel::oaImageModified}));
    receiver.Actions.clear();
    direct.ProcessSimpleFilter(sfFlipHorz);
    EXPECT_EQ(receiver.Actions, QList<int>{korvel::oaImageModified});

    // Through a runner: a call while it works is refused.
    TScriptImage *self = nullptr;
    QString refused;
    services.ObServer = nullptr;
    // The runner starts the work on a thread and meanwhile calls the same frame from this thread;
    // both calls must be refused because the work is still running.
    services.Background = [&](const std::function<void()> &work) {
        std::thread worker(work);
        try {
            self->Resample(5, 5);
        } catch (const EImageError &e) {
            refused = e.Message();
        }
        EXPECT_FALSE(self->Load(Path(QStringLiteral("c.png"))));
        worker.join();
        return true;
    };
    TScriptImage viaRunner(services, &Settings);
    // `self` is set here because the runner lambda was copied into `services` before the frame
    // existed.
    self = &viaRunner;
    EXPECT_TRUE(viaRunner.Load(Path(QStringLiteral("c.png"))));
    EXPECT_EQ(refused, QStringLiteral("Image is busy"));
    EXPECT_EQ(viaRunner.Width(), 10);
}

TEST_F(ScriptImage, FactsOfTheLoadedFile)
{
    TScriptImage frame({}, &Settings);
    LoadFixture(frame, Corners());
    EXPECT_TRUE(frame.Exists());
    EXPECT_EQ(frame.FileName(), QFileInfo(Path(QStringLiteral("fixture.png"))).absoluteFilePath());
    EXPECT_EQ(frame.FileType(), QStringLiteral("Portable Network Graphics"));
    EXPECT_EQ(frame.BitsPerPixel(), 32);
    EXPECT_EQ(frame.BitDepth(), QStringLiteral("32 Mio."));
    EXPECT_EQ(TScriptImage::BitDepthText(24), QStringLiteral("16 Mio"));
    EXPECT_EQ(TScriptImage::BitDepthText(12), QStringLiteral("Unbekannt"));
    const QStringList extensions = TScriptImage::SupportedExtensions();
    EXPECT_TRUE(extensions.contains(QStringLiteral(".png")));
    EXPECT_TRUE(extensions.contains(QStringLiteral(".jpeg")));
    EXPECT_FALSE(extensions.contains(QStringLiteral(".svg")));
    EXPECT_FALSE(extensions.contains(QStringLiteral(".msl")));
    EXPECT_FALSE(extensions.contains(QStringLiteral(".txt")));
    for (const TImageAdjustment kind : {iaContrast, iaHSV, iaHSL, iaRGB, iaEqualize, iaFFT, iaGamma, iaAutoEnhance,
                                        iaColorCurve, iaLevels}) {
        SCOPED_TRACE(int(kind));
        const TAdjustmentValues values{10, 20, 1.2, {QPointF(0, 20), QPointF(255, 230)}};
        // Ten applied adjustments give ten steps, so the previews add none.
        EXPECT_FALSE(frame.AdjustmentPreview(kind, values, 5).isNull());
        frame.Adjustment(kind, values);
    }
    EXPECT_EQ(frame.UndoCount(), 10);
}

int main(int argc, char **argv)
{
    // The Qt classes used by the tests need a QCoreApplication; no GUI is created.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
