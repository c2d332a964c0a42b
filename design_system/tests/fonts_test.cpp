#include "design_system/theme/fonts.h"

#include <QFontDatabase>
#include <QRawFont>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(Fonts, EveryApplicationFontIsRegistered)
{
    EXPECT_EQ(pelmora::ds::registerFonts(), QStringList());
    const QStringList families = QFontDatabase::families();
    for (const char* family : {pelmora::ds::kSansFamily, pelmora::ds::kMonoFamily, pelmora::ds::kCjkFamily,
                               pelmora::ds::kIconFamily, pelmora::ds::kOutlinedIconFamily})
        EXPECT_TRUE(families.contains(QString::fromLatin1(family))) << family;
}

namespace {

// Bytes of a file in the page cache.
long long cachedBytes(int fd, off_t size)
{
    void* map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(size_t((size + page - 1) / page));
    long long bytes = -1;
    if (::mincore(map, size_t(size), resident.data()) == 0) {
        bytes = 0;
        for (unsigned char r : resident)
            bytes += (r & 1) ? page : 0;
    }
    ::munmap(map, size_t(size));
    return bytes;
}

} // namespace

// The CJK collections are large and hold many faces: registering one reads
// every face at once. The system's font list already has them, so start-up
// must leave them unread until a glyph needs them. The file is dropped from
// the page cache before each try; another process reading it meanwhile (the
// suite's other tests draw Chinese text) adds to that try, so the least of up
// to ten counts (a registration reads again each time). Those readers touch
// glyphs here and there, about a megabyte in the worst try seen; a
// registration reads a whole collection, over 16 MiB.
constexpr long long kStartUpReadBound = 4 << 20;
TEST(Fonts, StartUpLeavesTheCjkCollectionsUnread)
{
    struct Collection {
        int fd;
        off_t size;
    };
    std::vector<Collection> files;
    for (const char* face : {"Regular", "Bold", "Medium"}) {
        const std::string path = std::string("/usr/share/fonts/opentype/noto/NotoSansCJK-") + face + ".ttc";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            files.push_back({fd, ::lseek(fd, 0, SEEK_END)});
    }
    if (files.empty())
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
    const auto cached = [&] {
        long long bytes = 0;
        for (const Collection& f : files)
            bytes += cachedBytes(f.fd, f.size);
        return bytes;
    };
    long long least = -1;
    for (int attempt = 0; attempt < 10 && (least < 0 || least >= kStartUpReadBound); ++attempt) {
        for (const Collection& f : files)
            ASSERT_EQ(::posix_fadvise(f.fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        const long long before = cached();
        EXPECT_EQ(pelmora::ds::registerFonts(), QStringList());
        const long long read = cached() - before;
        least = least < 0 ? read : std::min(least, read);
    }
    for (const Collection& f : files)
        ::close(f.fd);
    EXPECT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(pelmora::ds::kCjkFamily)));
    EXPECT_LT(least, kStartUpReadBound) << least << " bytes read";
}
