#pragma once

#include "commandlist.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ziven {

/// Texts of all items in one UTF-8 buffer, each ended by a NUL byte: a substring search runs over
/// the whole buffer at once, and UTF-8 keeps prefixes and substrings of the original texts.
class TFilterTexts
{
public:
    /// `bytes`: a guess of the texts' total UTF-8 length.
    void Reserve(size_t count, size_t bytes)
    {
        FBegin.reserve(count + 1);
        FBytes.reserve(bytes + count);
    }
    void Append(const QString &text)
    {
        FBegin.push_back(FBytes.size());
        const QByteArray bytes = text.toUtf8();
        FBytes.append(bytes.constData(), size_t(bytes.size()));
        FBytes += '\0';
    }
    enum TCase { cFold, cUpper };
    /// Appends `text` case-folded or in upper case; plain ASCII text is converted on the way, any
    /// other through QString.
    void Append(QStringView text, TCase letterCase)
    {
        const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (!ascii) {
            Append(letterCase == cFold ? text.toString().toCaseFolded() : text.toString().toUpper());
            return;
        }
        FBegin.push_back(FBytes.size());
        for (const QChar c : text) {
            char b = char(c.unicode());
            if (letterCase == cFold && b >= 'A' && b <= 'Z')
                b = char(b - 'A' + 'a');
            else if (letterCase == cUpper && b >= 'a' && b <= 'z')
                b = char(b - 'a' + 'A');
            FBytes += b;
        }
        FBytes += '\0';
    }
    /// Call once after the last Append.
    void Close() { FBegin.push_back(FBytes.size()); }

    int Count() const { return int(FBegin.size()) - 1; }
    std::string_view At(int i) const
    {
        return {FBytes.data() + FBegin[size_t(i)], FBegin[size_t(i) + 1] - FBegin[size_t(i)] - 1};
    }
    bool StartsWith(int i, std::string_view prefix) const
    {
        const std::string_view text = At(i);
        return text.size() >= prefix.size() && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
    }

    /// Calls found(i) for every text that contains `needle`, in order.
    template <typename TFound>
    void ForEachContaining(std::string_view needle, TFound &&found) const
    {
        const int count = Count();
        if (needle.empty() || needle.find('\0') != std::string_view::npos) {
            for (int i = 0; i < count; ++i) {
                if (At(i).find(needle) != std::string_view::npos)
                    found(i);
            }
            return;
        }
        const char *base = FBytes.data();
        size_t pos = 0;
        while (pos < FBytes.size()) {
            const void *hit = memmem(base + pos, FBytes.size() - pos, needle.data(), needle.size());
            if (!hit)
                break;
            const size_t offset = size_t(static_cast<const char *>(hit) - base);
            const int i = int(std::upper_bound(FBegin.begin(), FBegin.end(), offset) - FBegin.begin()) - 1;
            found(i);
            pos = FBegin[size_t(i) + 1];
        }
    }

private:
    std::string FBytes;
    std::vector<size_t> FBegin;
};

/// What the filter searches, built once after each sort of a changed list, in list order: the
/// filter itself then only compares prepared texts.
struct TCommandList::TFilterIndex
{
    TFilterTexts ShortCuts;            ///< case-folded
    TFilterTexts Aliases;              ///< every alias part, trimmed and case-folded
    std::vector<int> AliasBegin;       ///< item i's parts are [AliasBegin[i], AliasBegin[i + 1])
    TFilterTexts Descriptions;         ///< upper case
    TFilterTexts Executes;             ///< upper case
    std::vector<int> FirstEqual;       ///< index of the first item equal to item i (i itself if none)
};

} // namespace ziven
