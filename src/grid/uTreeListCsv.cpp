// The bilingual CSV export of the translation grid: the reference as pack XML,
// one element per row, in the first column, the translation beside it.

#include "grid/uTLAction.h"

#include "packs/bxMUI.h"
#include "platform/QuillonError.h"
#include "platform/TreeList.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUILLON_CSV_SSE2 1
#endif

namespace {

// Grids below this many rows are encoded by one thread; at most this many.
constexpr int kRowsPerPart = 20000;
constexpr int kMaxParts = 4;
// About a megabyte of rows goes to the file at a time; rows run to about 120
// bytes, and a buffer that has to grow copies itself.
constexpr int kRowsPerChunk = 8192;
constexpr qsizetype kBytesPerRow = 160;

// Asks the system to start putting the bytes just written on the disk, so that
// the flush before the file is renamed into place has less left to wait for.
void startWriteback(int fd, qint64 offset, qint64 length)
{
#ifdef Q_OS_LINUX
    if (fd >= 0 && length > 0)
        ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(fd);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}

// The rows are encoded straight into UTF-8 as they are made: one pass over
// each cell's text decides the quoting, a second writes the bytes.
class TCsvWriter
{
public:
    // One piece of a field's text; `strip` drops the control characters from
    // backspace to carriage return (line breaks, tabs, ...), which entry texts
    // lose so that a row stays one line.
    struct Piece
    {
        QStringView text;
        bool strip = false;
    };

    // A writer of a whole file starts with the byte-order mark; one of a
    // part of the rows does not.
    explicit TCsvWriter(qsizetype expected, bool file = true)
    {
        FOut.resize(std::max<qsizetype>(expected, 64));
        FPos = FOut.data();
        FEnd = FPos + FOut.size();
        if (file)
            for (char c : {'\xEF', '\xBB', '\xBF'})
                *FPos++ = c;
    }

    // A field ends with a comma. One holding a double quote is quoted with its
    // quotes doubled; one holding a comma or a line break is quoted as well,
    // so that a description with a line break stays in its field.
    void field(std::initializer_list<Piece> pieces)
    {
        bool quote = false, enclose = false;
        qsizetype units = 0;
        for (const Piece &piece : pieces) {
            units += piece.text.size();
            scan(piece.text, piece.strip, quote, enclose);
        }
        enclose = enclose || quote;
        // At most three bytes per UTF-16 unit (a doubled quote takes two).
        char *dst = reserve(units * 3 + 4);
        if (enclose)
            *dst++ = '"';
        for (const Piece &piece : pieces)
            dst = encode(dst, piece.text, piece.strip, quote);
        if (enclose)
            *dst++ = '"';
        *dst++ = ',';
        commit(dst);
    }
    void field(QStringView text) { field({Piece{text}}); }

    void endRow()
    {
        char *dst = reserve(2);
        *dst++ = '\r';
        *dst++ = '\n';
        commit(dst);
    }

    // The rows written; the writer is done with afterwards.
    const QByteArray &bytes()
    {
        FOut.truncate(FPos - FOut.constData());
        return FOut;
    }

private:
    // Room for `bytes` more; the buffer grows by doubling.
    char *reserve(qsizetype bytes)
    {
        if (FEnd - FPos < bytes) {
            const qsizetype used = FPos - FOut.constData();
            FOut.resize(std::max(FOut.size() * 2, used + bytes));
            FPos = FOut.data() + used;
            FEnd = FOut.data() + FOut.size();
        }
        return FPos;
    }
    void commit(char *end) { FPos = end; }

    // Notes a double quote, and a comma or (unless stripped) a line break.
    static void scan(QStringView text, bool strip, bool &quote, bool &enclose)
    {
        const char16_t *p = text.utf16();
        const char16_t *const end = p + text.size();
#ifdef QUILLON_CSV_SSE2
        // Eight units at a time; most texts hold none of the four.
        const __m128i quoteV = _mm_set1_epi16('"'), commaV = _mm_set1_epi16(','), lfV = _mm_set1_epi16('\n'),
                      crV = _mm_set1_epi16('\r');
        for (; end - p >= 8; p += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, quoteV), _mm_cmpeq_epi16(v, commaV)),
                                              _mm_or_si128(_mm_cmpeq_epi16(v, lfV), _mm_cmpeq_epi16(v, crV)));
            if (_mm_movemask_epi8(hits))
                scanUnits(p, p + 8, strip, quote, enclose);
        }
#endif
        scanUnits(p, end, strip, quote, enclose);
    }

    static void scanUnits(const char16_t *p, const char16_t *end, bool strip, bool &quote, bool &enclose)
    {
        for (; p < end; ++p) {
            const char16_t u = *p;
            if (u == u'"')
                quote = true;
            else if (u == u',' || (!strip && (u == u'\n' || u == u'\r')))
                enclose = true;
        }
    }

    static char *encode(char *dst, QStringView text, bool strip, bool doubleQuotes)
    {
        const char16_t *p = text.utf16();
        const char16_t *const end = p + text.size();
#ifdef QUILLON_CSV_SSE2
        // Eight ASCII units without anything to drop or double become eight
        // bytes at once; any other block goes unit by unit.
        const __m128i nonAscii = _mm_set1_epi16(short(0xFF80));
        const __m128i quoteV = _mm_set1_epi16(doubleQuotes ? '"' : 0x7FFF);
        const __m128i below8 = _mm_set1_epi16(strip ? 7 : -1), above13 = _mm_set1_epi16(strip ? 14 : 0);
        while (end - p >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i wide = _mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), _mm_setzero_si128());
            const __m128i control = _mm_and_si128(_mm_cmpgt_epi16(v, below8), _mm_cmplt_epi16(v, above13));
            const __m128i special = _mm_or_si128(control, _mm_cmpeq_epi16(v, quoteV));
            if (_mm_movemask_epi8(wide) == 0xFFFF && _mm_movemask_epi8(special) == 0) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_packus_epi16(v, v));
                dst += 8;
                p += 8;
            } else {
                dst = encodeUnits(dst, p, p + 8, end, strip, doubleQuotes);
            }
        }
#endif
        encodeUnits(dst, p, end, end, strip, doubleQuotes);
        return dst;
    }

    // Units from p up to stop (a surrogate pair may reach one past it, never
    // past end). Advances p; returns the new end of the output.
    static char *encodeUnits(char *&dst, const char16_t *&p, const char16_t *stop, const char16_t *end, bool strip,
                             bool doubleQuotes)
    {
        while (p < stop) {
            char32_t u = *p++;
            if (u < 0x80) {
                if (strip && u >= 8 && u <= 13)
                    continue;
                if (doubleQuotes && u == u'"')
                    *dst++ = '"';
                *dst++ = char(u);
            } else if (u < 0x800) {
                *dst++ = char(0xC0 | (u >> 6));
                *dst++ = char(0x80 | (u & 0x3F));
            } else {
                if (QChar::isSurrogate(u)) {
                    if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p)) {
                        u = QChar::surrogateToUcs4(char16_t(u), *p++);
                        *dst++ = char(0xF0 | (u >> 18));
                        *dst++ = char(0x80 | ((u >> 12) & 0x3F));
                        *dst++ = char(0x80 | ((u >> 6) & 0x3F));
                        *dst++ = char(0x80 | (u & 0x3F));
                        continue;
                    }
                    // A lone surrogate is written as QString::toUtf8 writes it.
                    const char16_t lone = char16_t(u);
                    const QByteArray written = QStringView(&lone, 1).toUtf8();
                    for (char c : written)
                        *dst++ = c;
                    continue;
                }
                *dst++ = char(0xE0 | (u >> 12));
                *dst++ = char(0x80 | ((u >> 6) & 0x3F));
                *dst++ = char(0x80 | (u & 0x3F));
            }
        }
        return dst;
    }

    QByteArray FOut;   // sized ahead; the part before FPos is written
    char *FPos = nullptr;
    char *FEnd = nullptr;
};

QString csvFileName(const QString &name)
{
    const QString file = QFileInfo(name).fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    QString result = name;
    if (dot >= 0)
        result.chop(file.size() - dot);
    return result + QLatin1String(".csv");
}

} // namespace

void TTLAction::TreeListToCsvEx(const TbxLocaleResource *Refer, const TbxLocaleResource *Task, const TTreeList *TL,
                                const QString &AFileName)
{
    if (!TL || TL->ColumnCount() < 3 || !Refer || !Task)
        return;
    const QString path = csvFileName(AFileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        raiseFileError(path, file.errorString());
    qint64 offset = 0;
    const auto write = [&](TCsvWriter &part) {
        const QByteArray &bytes = part.bytes();
        if (file.write(bytes) != bytes.size() || !file.flush())
            raiseFileError(path, file.errorString());
        startWriteback(file.handle(), offset, bytes.size());
        offset += bytes.size();
    };

    TCsvWriter head(4096);
    const auto row = [&head](QStringView first) {
        head.field(first);
        head.endRow();
    };
    const auto pair = [&head](std::initializer_list<TCsvWriter::Piece> first, QStringView second) {
        head.field(first);
        head.field(second);
        head.endRow();
    };
    row(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    row(QString(QLatin1String("<LocaleResources LocaleID=\"") + Refer->LocaleID() + QLatin1String("\">")));
    row(u"<LocaleDescription>");
    pair({{u"<Title>"}, {Refer->Title()}, {u"</Title>"}}, Task->Title());
    pair({{u"<Description>"}, {Refer->Description()}, {u"</Description>"}}, Task->Description());
    pair({{u"<Version>"}, {Refer->Ver()}, {u"</Version>"}}, Task->Ver());
    row(u"</LocaleDescription>");
    write(head);

    // The module rows go in chunks of whole modules. A large grid's chunks
    // are encoded by a few threads, and each is written as soon as it and
    // those before it are ready, so that the disk is busy while the rest is
    // encoded; the rows keep their order.
    const int modules = TL->TopCount();
    std::vector<std::pair<int, int>> chunks;   // module ranges
    for (int m = 0, rows = 0, from = 0; m < modules; ++m) {
        rows += 1 + TL->ChildCount(TL->TopRow(m));
        if (rows >= kRowsPerChunk || m + 1 == modules) {
            chunks.emplace_back(from, m + 1);
            from = m + 1;
            rows = 0;
        }
    }
    const auto encode = [TL, modules](TCsvWriter &out, int from, int to) {
        for (int m = from; m < to; ++m) {
            const int top = TL->TopRow(m);
            if (m > 0) {
                out.field(u"</Module>");
                out.endRow();
            }
            out.field({{u"<Module Name=\""}, {TL->Text(top, 0)}, {u"\">"}});
            out.endRow();
            const int end = top + 1 + TL->ChildCount(top);
            for (int r = top + 1; r < end; ++r) {
                const QStringView ident = TL->Text(r, 0);
                out.field({{u"<"}, {ident}, {u">"}, {TL->Text(r, 1), true}, {u"</"}, {ident}, {u">"}});
                out.field({{TL->Text(r, 2), true}});
                out.endRow();
            }
        }
        if (to == modules && modules > 0) {
            out.field(u"</Module>");
            out.endRow();
        }
    };
    const int count = int(chunks.size());
    std::vector<std::unique_ptr<TCsvWriter>> encoded(static_cast<size_t>(count));
    std::vector<char> ready(static_cast<size_t>(count), 0);
    std::mutex lock;
    std::condition_variable readied;
    std::atomic<int> next{0};
    // Encodes the next chunk not yet taken; false when none is left.
    const auto encodeNext = [&] {
        const int k = next++;
        if (k >= count)
            return false;
        const auto [from, to] = chunks[size_t(k)];
        const int rows = (to < modules ? TL->TopRow(to) : TL->Count()) - TL->TopRow(from);
        auto out = std::make_unique<TCsvWriter>(qsizetype(rows) * kBytesPerRow + 64, false);
        encode(*out, from, to);
        {
            const std::lock_guard<std::mutex> guard(lock);
            encoded[size_t(k)] = std::move(out);
            ready[size_t(k)] = 1;
        }
        readied.notify_all();
        return true;
    };
    int written = 0;
    // Writes the chunks that are ready in order; with `wait`, all of them.
    const auto writeReady = [&](bool wait) {
        while (written < count) {
            std::unique_ptr<TCsvWriter> chunk;
            {
                std::unique_lock<std::mutex> guard(lock);
                if (wait)
                    readied.wait(guard, [&] { return ready[size_t(written)] != 0; });
                if (!ready[size_t(written)])
                    return;
                chunk = std::move(encoded[size_t(written)]);
            }
            write(*chunk);
            ++written;
        }
    };
    {
        const int threads = TL->Count() < kRowsPerPart
                                ? 1
                                : std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxParts);
        // Declared last: leaving the block, also by an error, waits for them.
        std::vector<std::future<void>> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.push_back(std::async(std::launch::async, [&] {
                while (encodeNext()) {
                }
            }));
        // The writing thread encodes too, a chunk at a time, between writes.
        while (encodeNext())
            writeReady(false);
        writeReady(true);
    }

    TCsvWriter tail(64, false);
    tail.field(u"</LocaleResources>");
    tail.endRow();
    write(tail);
    if (!file.commit())
        raiseFileError(path, file.errorString());
}
