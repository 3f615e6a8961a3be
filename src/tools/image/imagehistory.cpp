// The undo history. A 12-megapixel image takes 96 MB in the kit's 16-bit samples, and the kit's
// pixel caches are capped per process: so only the newest pixel step stays a kit image (a
// second would cost 96 MB more at the peak), the rest are kept compressed (the kit's own lossless
// format), and beyond a memory budget the oldest go to files in a private folder of the user's
// cache.
#include "imagekit_p.h"
#include "imagespill.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <future>

#include <utility>
#include <sys/types.h>
#include <unistd.h>

namespace ziven::imagedetail {

namespace {

constexpr int KitImagesKept = 1;
// Images the history keeps beside the current one while undoing: kit images, packings and
// read-ahead together (each a whole picture in memory).
constexpr int ImagesAside = 2;

} // namespace

// A pixel state in its packed form: compressed bytes in memory or a file in the spill folder
// (owned: removed with the form).
struct THistory::TPackedForm
{
    QByteArray Bytes;
    QString File;
    qint64 FileSize = 0;
    size_t Depth = 16; // the picture's own depth, kept apart from the packed samples

    TPackedForm() = default;
    TPackedForm(const TPackedForm &) = delete;
    TPackedForm &operator=(const TPackedForm &) = delete;
    TPackedForm(TPackedForm &&other) noexcept { *this = std::move(other); }
    TPackedForm &operator=(TPackedForm &&other) noexcept
    {
        if (this != &other) {
            Reset();
            Bytes = std::exchange(other.Bytes, {});
            File = std::exchange(other.File, {});
            FileSize = std::exchange(other.FileSize, 0);
            Depth = other.Depth;
        }
        return *this;
    }
    ~TPackedForm() { Reset(); }

    bool IsEmpty() const { return Bytes.isEmpty() && File.isEmpty(); }

    void Reset()
    {
        if (!File.isEmpty())
            QFile::remove(File);
        File.clear();
        Bytes.clear();
        FileSize = 0;
    }

    void Encode(Magick::Image &image)
    {
        Depth = image.depth();
        // All 16 bits of every sample, whatever depth the file had: an edited 8-bit picture has
        // samples between the 8-bit steps. Set on the step's own image (no copy of the pixels:
        // the image is dropped once packed).
        image.depth(16);
        image.compressType(Magick::ZipCompression);
        image.quality(10); // zlib level 1: fast, the samples stay exact
        Magick::Blob blob;
        try {
            image.write(&blob, "MIFF");
        } catch (...) {
            image.depth(Depth);
            throw;
        }
        Bytes = QByteArray(static_cast<const char *>(blob.data()), qsizetype(blob.length()));
    }

    Magick::Image Decode() const { return Decode(Bytes, File, Depth); }

    // Static so a worker can decode what it was handed while the form itself moves on (spilled
    // or dropped).
    static Magick::Image Decode(QByteArray bytes, const QString &file, size_t depth)
    {
        if (!file.isEmpty()) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                throw EImageError(QStringLiteral("Undo step lost: %1").arg(f.errorString()));
            bytes = f.readAll();
        }
        Magick::Image image;
        image.quiet(true);
        image.magick("MIFF");
        image.read(Magick::Blob(bytes.constData(), size_t(bytes.size())));
        image.depth(depth);
        return image;
    }

    bool Spill(const QString &fileName)
    {
        if (!File.isEmpty() || Bytes.isEmpty())
            return true;
        QFile f(fileName);
        if (!f.open(QIODevice::WriteOnly) || f.write(Bytes) != Bytes.size()) {
            f.remove();
            return false;
        }
        File = fileName;
        FileSize = Bytes.size();
        Bytes.clear();
        return true;
    }
};

// A step's pixels are in one of three places: its kit image, its packed form, or on a worker
// (being packed, which owns the image meanwhile). A worker may also decode the form ahead of
// an undo or redo. The futures come last: a step that goes waits for its workers first.
struct THistory::TStep
{
    QString Name;
    TStepKind Kind = skPixels;
    std::optional<Magick::Image> Image; // the kit's own form
    TPackedForm Form;                   // packed; may exist beside Image
    std::future<TPackedForm> Packing;   // the form, being made from the image
    std::future<Magick::Image> Ahead;   // the image, being decoded from the form

    bool HasPixels() const { return Kind == skPixels; }

    void Pack()
    {
        Settle(true);
        if (!Image)
            return;
        if (Form.IsEmpty())
            Form.Encode(*Image);
        Image.reset();
    }

    // The image goes to a worker; no copy of its pixels is made (it is the only reference).
    void PackLater()
    {
        if (!Image || Packing.valid())
            return;
        if (!Form.IsEmpty()) {
            Image.reset();
            return;
        }
        Packing = std::async(std::launch::async, [image = std::move(*Image)]() mutable {
            TPackedForm form;
            form.Encode(image);
            return form;
        });
        Image.reset();
    }

    // Takes a finished packing's form (or waits for it).
    void Settle(bool wait)
    {
        if (Packing.valid() && (wait || Packing.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
            Form = Packing.get();
    }

    void DecodeAhead()
    {
        if (Image || Ahead.valid() || Packing.valid() || Form.IsEmpty())
            return;
        Ahead = std::async(std::launch::async, [bytes = Form.Bytes, file = Form.File, depth = Form.Depth] {
            return TPackedForm::Decode(bytes, file, depth);
        });
    }

    Magick::Image Take()
    {
        if (Image)
            return *Image;
        if (Ahead.valid()) {
            try {
                return Ahead.get();
            } catch (const std::exception &) {
                // decoded again below, where an error reaches the caller
            }
        }
        Settle(true);
        return Form.Decode();
    }
};

THistory::THistory(int limit) : FLimit(limit) {}

void THistory::SetPackedBudget(qint64 bytes)
{
    FPackedBudget = bytes;
    Enforce();
}

QString THistory::SpillPath() const
{
    return FSpill ? FSpill->path() : QString();
}

THistory::~THistory()
{
    Clear();
}

void THistory::SetLimit(int limit)
{
    FLimit = limit;
    while (int(FUndo.size()) > FLimit)
        FUndo.pop_front();
}

QString THistory::UndoName() const
{
    return FUndo.empty() ? QString() : FUndo.back()->Name;
}

QString THistory::RedoName() const
{
    return FRedo.empty() ? QString() : FRedo.back()->Name;
}

void THistory::Clear()
{
    FUndo.clear();
    FRedo.clear();
    FCurrentForm.reset();
    FSpill.reset();
}

void THistory::Push(const QString &name, TStepKind kind, const Magick::Image &before)
{
    auto step = std::make_unique<TStep>();
    step->Name = name;
    step->Kind = kind;
    FRedo.clear();
    // The packed form of the image before the change (left by an undo or redo) goes with it.
    std::unique_ptr<TPackedForm> form = std::move(FCurrentForm);
    if (FLimit <= 0)
        return;
    if (kind == skPixels) {
        step->Image = before;
        if (form)
            step->Form = std::move(*form);
    }
    FUndo.push_back(std::move(step));
    while (int(FUndo.size()) > FLimit)
        FUndo.pop_front();
    Enforce();
}

void THistory::DropLatest()
{
    if (!FUndo.empty())
        FUndo.pop_back();
}

bool THistory::Undo(Magick::Image &current)
{
    return Move(FUndo, FRedo, current);
}

bool THistory::Redo(Magick::Image &current)
{
    return Move(FRedo, FUndo, current);
}

bool THistory::Move(TStack &from, TStack &to, Magick::Image &current)
{
    if (from.empty())
        return false;
    TStep &step = *from.back();
    auto back = std::make_unique<TStep>();
    back->Name = step.Name;
    back->Kind = step.Kind;
    if (step.HasPixels()) {
        Magick::Image restored = step.Take();
        back->Image = current;
        if (FCurrentForm)
            back->Form = std::move(*FCurrentForm);
        current = restored;
        // Its packed form stays at hand: packing it again when it leaves is no longer needed.
        FCurrentForm = std::make_unique<TPackedForm>(std::move(step.Form));
        if (FCurrentForm->IsEmpty())
            FCurrentForm.reset();
    } else {
        ApplyKind(current, step.Kind, &from == &FUndo);
        FCurrentForm.reset();
    }
    from.pop_back();
    to.push_back(std::move(back));
    // The next steps the same way are decoded on workers meanwhile, so an undo after an undo
    // seldom waits for a whole decode; never more images aside than a packing history keeps.
    int aside = Enforce(true);
    int looked = 0;
    for (auto it = from.rbegin(); it != from.rend() && aside < ImagesAside && looked < ImagesAside; ++it) {
        TStep &next = **it;
        if (!next.HasPixels())
            continue;
        ++looked;
        if (next.Image || next.Ahead.valid() || next.Packing.valid())
            continue;
        next.DecodeAhead();
        if (next.Ahead.valid())
            ++aside;
    }
    return true;
}

int THistory::Enforce(bool moving)
{
    // Newest first across both stacks: the steps next to the current image stay kit images.
    std::vector<TStep *> steps;
    for (auto it = FUndo.rbegin(); it != FUndo.rend(); ++it)
        steps.push_back(it->get());
    for (auto it = FRedo.rbegin(); it != FRedo.rend(); ++it)
        steps.push_back(it->get());
    int kit = 0;
    int aside = 0;
    qint64 packed = 0;
    for (TStep *s : steps) {
        if (!s->HasPixels())
            continue;
        s->Settle(false);
        // After a new change, decoded read-ahead is no longer wanted.
        if (!moving && s->Ahead.valid() && s->Ahead.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            s->Ahead = {};
        if (s->Image) {
            if (moving && !s->Form.IsEmpty())
                s->Image.reset(); // its form brings it back; the memory goes to read-ahead
            else if (++kit > KitImagesKept)
                moving ? s->PackLater() : s->Pack();
        }
        if (s->Image || s->Packing.valid() || s->Ahead.valid())
            ++aside;
        if (!s->Form.Bytes.isEmpty()) {
            packed += s->Form.Bytes.size();
            if (packed > FPackedBudget) {
                const QString folder = SpillFolder();
                if (!folder.isEmpty())
                    s->Form.Spill(folder + QStringLiteral("/step-%1.miff").arg(++FSpillSerial));
            }
        }
    }
    return aside;
}

QString THistory::SpillFolder()
{
    if (!FSpill) {
        QDir().mkpath(ImageSpillParent());
        QFile::setPermissions(ImageSpillParent(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FSpill = std::make_unique<QTemporaryDir>(ImageSpillParent() + QLatin1Char('/') + ImageSpillPrefix()
                                                 + QString::number(getpid()) + QStringLiteral("-XXXXXX"));
        if (!FSpill->isValid()) {
            FSpill.reset();
            return QString();
        }
    }
    return FSpill->path();
}

qint64 THistory::MemoryBytes() const
{
    qint64 total = 0;
    for (const TStack *stack : {&FUndo, &FRedo})
        for (const auto &s : *stack) {
            if (s->Image)
                total += qint64(s->Image->columns()) * qint64(s->Image->rows()) * 8;
            total += s->Form.Bytes.size();
        }
    if (FCurrentForm)
        total += FCurrentForm->Bytes.size();
    return total;
}

qint64 THistory::SpillBytes() const
{
    qint64 total = 0;
    for (const TStack *stack : {&FUndo, &FRedo})
        for (const auto &s : *stack)
            total += s->Form.FileSize;
    if (FCurrentForm)
        total += FCurrentForm->FileSize;
    return total;
}

void ApplyKind(Magick::Image &image, TStepKind kind, bool inverse)
{
    switch (kind) {
    case skFlip:
        image.flip();
        break;
    case skFlop:
        image.flop();
        break;
    case skRotateLeft:
        image.rotate(inverse ? 90 : -90);
        break;
    case skRotateRight:
        image.rotate(inverse ? -90 : 90);
        break;
    case skNegate:
        image.negate(false);
        break;
    case skPixels:
        break;
    }
    image.page(Magick::Geometry(0, 0, 0, 0));
}

} // namespace ziven::imagedetail
