/*
 * Reads a compound file (the container that .xls workbooks use) without ever writing to it.
 * LoadContainer opens the file, decodes the 512-byte header, loads the FAT and then the mini FAT,
 * reads the directory and links its entries into a tree of nodes rooted at entry 0. Streams are
 * found by path through that tree, their sector chain is collected from the FAT or the mini FAT,
 * and they are read from file sectors or from the mini stream, which is loaded on first need. One
 * sector buffer, sized to the sector, is shared by the header, DIFAT, chain and stream reads.
 * Every chain or link walk is bounded by its table or directory, so a loop fails instead of
 * running forever; Clear resets everything before each load and on destruction.
 */
#include "contacts/CompoundFileReader.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace YExcel {

namespace {

// The header is read before the sector size is known, so the first read uses blocks of this size.
constexpr std::size_t kHeaderSize = 512;

} // namespace

// The buffer starts large enough for the header block that LoadContainer reads first.
CompoundFileReader::CompoundFileReader()
    : m_sectorBuffer(kHeaderSize, 0)
{
}

CompoundFileReader::~CompoundFileReader()
{
    Clear();
}

bool CompoundFileReader::LoadContainer(const char* path)
{
    // Starts from an empty reader, so a failed load leaves nothing of the previous container
    // behind.
    Clear();
    // Read only: the reader never writes, and a read-only file must load.
    if (!Open(path, Read))
        return false;
    // Close left the sector size at 512, so block 0 is the first 512 bytes whatever sector size
    // the file declares.
    m_sectorBuffer.assign(kHeaderSize, 0);
    if (!ReadBlock(0, m_sectorBuffer.data()))
        return false;
    ReadHeader(m_sectorBuffer.data());
    if (m_header.signature != CompoundFileHeader::kSignature)
        return false;
    // A zero size means the header declared shifts this reader does not handle (see ReadHeader).
    if (m_header.bigSectorSize == 0 || m_header.miniSectorSize == 0)
        return false;
    // From here on, blocks are whole sectors. For example, a 10,000-byte file with 4096-byte
    // sectors has (10000 + 4095) / 4096 = 3 blocks: the header block and sectors 0 and 1.
    m_sectorBuffer.assign(m_header.bigSectorSize, 0);
    m_sectorSize = m_header.bigSectorSize;
    m_blockCount = (m_fileSize + m_sectorSize - 1) / m_sectorSize;
    // The order matters: LoadDirectory collects its chain through the FAT that LoadTables fills.
    if (!LoadTables() || !LoadDirectory())
        return false;
    m_current = m_root;
    return true;
}

bool CompoundFileReader::Open(const char* path, int mode)
{
    Close();
    // The mode must include Read or Write, and a null path is refused before any stream is
    // touched.
    if (!(mode & (Read | Write)) || !path)
        return false;
    std::ios::openmode openMode = std::ios::binary | std::ios::in;
    // Never opened for writing alone, which would empty the file.
    if (mode & Write)
        openMode |= std::ios::out;
    m_file.open(path, openMode);
    if (!m_file.is_open()) {
        // Clears the failure flags, so the same stream object can be opened again later.
        m_file.clear();
        return false;
    }
    // Seeks to the end to learn the size; a failed seek or a negative position closes the file
    // again.
    m_file.seekg(0, std::ios::end);
    const std::streamoff size = m_file.tellg();
    if (!m_file || size < 0) {
        Close();
        return false;
    }
    m_fileName = path;
    m_mode = mode;
    m_fileSize = quint64(size);
    // Uses the current sector size, which right after Close is 512.
    m_blockCount = (m_fileSize + m_sectorSize - 1) / m_sectorSize;
    return true;
}

void CompoundFileReader::Close()
{
    if (m_file.is_open()) {
        m_file.close();
        m_file.clear();
    }
    m_fileName.clear();
    m_mode = 0;
    // Puts the sector size back to 512, so the next load reads its header in header-sized blocks.
    m_sectorSize = 512;
    m_fileSize = 0;
    m_blockCount = 0;
}

bool CompoundFileReader::IsOpen() const
{
    return m_file.is_open();
}

bool CompoundFileReader::ReadBlock(quint64 index, char* buffer)
{
    if (!(m_mode & Read) || !m_file.is_open() || index >= m_blockCount)
        return false;
    // Block n is sector n - 1, so block 0 is read as sector -1, the header.
    return ReadSectors(qint64(index) - 1, 1, buffer);
}

quint64 CompoundFileReader::SectorCount() const
{
    // Excludes block 0, which holds the header rather than a numbered sector.
    return m_blockCount > 0 ? m_blockCount - 1 : 0;
}

// Sector n is block n + 1: block 0 holds the header. Sector -1 is the header
// block itself. The last block of a file whose size is not a whole number of
// sectors is read as far as it goes and padded with zeros.
bool CompoundFileReader::ReadSectors(qint64 first, quint64 count, char* buffer)
{
    if (!(m_mode & Read) || !m_file.is_open() || first < -1 || count == 0)
        return false;
    const quint64 firstBlock = quint64(first + 1);
    // Compares the count against the blocks that remain instead of adding first + count, so a huge
    // count cannot wrap around.
    if (firstBlock >= m_blockCount || count > m_blockCount - firstBlock)
        return false;
    const quint64 offset = firstBlock * m_sectorSize;
    const quint64 bytes = count * m_sectorSize;
    m_file.clear();
    m_file.seekg(std::streamoff(offset), std::ios::beg);
    if (!m_file)
        return false;
    m_file.read(buffer, std::streamsize(bytes));
    const quint64 got = quint64(m_file.gcount());
    if (got == bytes)
        return true;
    // A short read is accepted only when it stopped exactly at the end of the file and the request
    // went past it. For example, in a 1300-byte file with 512-byte sectors, sector 1 starts at
    // byte 1024 and only 276 bytes come back; 1024 + 276 = 1300, so the remaining 236 bytes are
    // zeroed.
    if (offset + got != m_fileSize || offset + bytes <= m_fileSize)
        return false;
    std::memset(buffer + got, 0, bytes - got);
    return true;
}

void CompoundFileReader::ReadHeader(const char* buffer)
{
    // Header fields are read by byte offset within the 512-byte header, little-endian.
    const auto u16 = [buffer](int offset) { return qFromLittleEndian<quint16>(buffer + offset); };
    const auto u32 = [buffer](int offset) { return qFromLittleEndian<quint32>(buffer + offset); };
    CompoundFileHeader& h = m_header;
    h.signature = qFromLittleEndian<quint64>(buffer);
    std::memcpy(h.classId.data(), buffer + 8, h.classId.size());
    h.minorVersion = u16(24);
    h.majorVersion = u16(26);
    h.byteOrder = u16(28);
    h.sectorShift = u16(30);
    h.miniSectorShift = u16(32);
    h.directorySectorCount = u32(40);
    h.fatSectorCount = u32(44);
    // Sector numbers are held signed, so the reserved top values read as negative, as the < 0
    // checks elsewhere expect.
    h.firstDirectorySector = qint32(u32(48));
    h.transactionSignature = u32(52);
    h.miniStreamCutoff = u32(56);
    h.firstMiniFatSector = qint32(u32(60));
    h.miniFatSectorCount = u32(64);
    h.firstDifatSector = qint32(u32(68));
    h.difatSectorCount = u32(72);
    // The header holds the first 109 FAT sector numbers, four bytes each, starting at byte 76.
    for (int i = 0; i < CompoundFileHeader::kHeaderDifatEntries; ++i)
        h.difat[std::size_t(i)] = qint32(u32(76 + 4 * i));
    // 512-byte sectors (version 3, the form of .xls files) and 4096-byte
    // sectors (version 4); the mini sectors are always 64 bytes.
    h.bigSectorSize = (h.sectorShift == 9 || h.sectorShift == 12) ? (1u << h.sectorShift) : 0;
    h.miniSectorSize = h.miniSectorShift == 6 ? 64 : 0;
}

bool CompoundFileReader::LoadTables()
{
    m_fat.clear();
    m_miniFat.clear();
    // Four bytes per table entry, so a 512-byte sector holds 128 entries.
    const quint32 perSector = m_sectorSize / 4;
    const quint64 sectors = SectorCount();
    const quint64 fatCount = m_header.fatSectorCount;
    // Every table sector is a sector of the file: a larger count is a lie.
    if (fatCount > sectors)
        return false;

    std::vector<qint32> fatSectors;
    fatSectors.reserve(fatCount);
    // Only the first min(fatCount, 109) FAT sector numbers come from the header.
    for (quint64 i = 0; i < fatCount && i < quint64(CompoundFileHeader::kHeaderDifatEntries); ++i)
        fatSectors.push_back(m_header.difat[i]);
    // Larger files name the rest of their table sectors in a chain of DIFAT
    // sectors, whose last entry links to the next one.
    qint32 difat = m_header.firstDifatSector;
    quint64 steps = 0;
    while (fatSectors.size() < fatCount) {
        // Each DIFAT sector must lie inside the file; taking more steps than there are sectors
        // means the chain revisits one.
        if (difat < 0 || quint64(difat) >= sectors || ++steps > sectors)
            return false;
        if (!ReadSectors(difat, 1, m_sectorBuffer.data()))
            return false;
        // Only perSector - 1 entries are FAT sectors, 127 for 512-byte sectors, because the last
        // slot is the link.
        for (quint32 j = 0; j + 1 < perSector && fatSectors.size() < fatCount; ++j)
            fatSectors.push_back(qint32(qFromLittleEndian<quint32>(m_sectorBuffer.data() + 4 * j)));
        difat = qint32(qFromLittleEndian<quint32>(m_sectorBuffer.data() + 4 * (perSector - 1)));
    }
    // Every named FAT sector must lie inside the file before any of them is read.
    for (qint32 s : fatSectors)
        if (s < 0 || quint64(s) >= sectors)
            return false;

    std::vector<char> bytes(std::size_t(fatCount) * m_sectorSize);
    if (!ReadBigChain(fatSectors, bytes.size(), bytes.data()))
        return false;
    // One entry per four bytes of table: 3 FAT sectors of 512 bytes give 384 entries.
    m_fat.resize(std::size_t(fatCount) * perSector);
    for (std::size_t i = 0; i < m_fat.size(); ++i)
        m_fat[i] = qint32(qFromLittleEndian<quint32>(bytes.data() + 4 * i));

    // The mini FAT is walked as a chain of the FAT, which also covers the
    // files whose mini FAT sectors do not follow one another.
    if (m_header.firstMiniFatSector >= 0) {
        std::vector<qint32> chain;
        // The chain is walked through m_fat, which is why the FAT is loaded first.
        if (!CollectChain(m_header.firstMiniFatSector, true, chain))
            return false;
        std::vector<char> miniBytes(chain.size() * m_sectorSize);
        if (!ReadBigChain(chain, miniBytes.size(), miniBytes.data()))
            return false;
        m_miniFat.resize(chain.size() * perSector);
        for (std::size_t i = 0; i < m_miniFat.size(); ++i)
            m_miniFat[i] = qint32(qFromLittleEndian<quint32>(miniBytes.data() + 4 * i));
    }
    return true;
}

bool CompoundFileReader::LoadDirectory()
{
    m_entries.clear();
    m_nodes.clear();
    m_root = nullptr;
    m_current = nullptr;
    std::vector<qint32> chain;
    // An empty chain, meaning a directory with no sector, is refused as well as a broken one.
    if (!CollectChain(m_header.firstDirectorySector, true, chain) || chain.empty())
        return false;
    std::vector<char> bytes(chain.size() * m_sectorSize);
    if (!ReadBigChain(chain, bytes.size(), bytes.data()))
        return false;
    // Entries are numbered by their place in the directory, free slots
    // included, since the sibling and child links use those numbers.
    const std::size_t count = bytes.size() / DirectoryEntry::kSize;
    m_entries.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        m_entries[i].Read(bytes.data() + i * DirectoryEntry::kSize);
    // BuildTree takes entry 0 as the root, so that entry must be of the root type.
    if (m_entries[0].objectType != DirectoryEntry::Root)
        return false;
    return BuildTree();
}

bool CompoundFileReader::BuildTree()
{
    const std::size_t count = m_entries.size();
    std::vector<bool> placed(count, false);
    // Nodes point into m_entries, so the entries must not be resized while the tree exists;
    // LoadDirectory and Clear reset both together.
    auto root = std::make_unique<DirectoryNode>();
    root->entry = &m_entries[0];
    root->number = 0;
    m_root = root.get();
    m_nodes.push_back(std::move(root));
    placed[0] = true;

    struct Pending
    {
        qint32 number;
        DirectoryNode* parent;
    };
    // An explicit stack rather than recursion, so a long sibling chain does not deepen the call
    // stack.
    std::vector<Pending> pending;
    if (m_entries[0].child != DirectoryEntry::kNoEntry)
        pending.push_back({ m_entries[0].child, m_root });
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        const qint32 d = next.number;
        // Each entry is placed once: a link outside the directory, to a free
        // slot or back to a placed entry (a loop) is a damaged directory.
        if (d < 0 || std::size_t(d) >= count || placed[std::size_t(d)] || m_entries[std::size_t(d)].IsFree())
            return false;
        placed[std::size_t(d)] = true;
        const DirectoryEntry& entry = m_entries[std::size_t(d)];
        auto node = std::make_unique<DirectoryNode>();
        node->parent = next.parent;
        node->entry = &entry;
        node->number = d;
        // Sibling links are followed only to gather entries; each sibling is added as a child of
        // the storage that holds them.
        next.parent->children.push_back(node.get());
        if (entry.leftSibling != DirectoryEntry::kNoEntry)
            pending.push_back({ entry.leftSibling, next.parent });
        if (entry.rightSibling != DirectoryEntry::kNoEntry)
            pending.push_back({ entry.rightSibling, next.parent });
        // Only storages hold children; a stream's child field is meaningless.
        if (entry.objectType == DirectoryEntry::Storage && entry.child != DirectoryEntry::kNoEntry)
            pending.push_back({ entry.child, node.get() });
        m_nodes.push_back(std::move(node));
    }
    // Children are sorted by entry number, so their order does not depend on the order in which
    // the stack was popped.
    for (const auto& node : m_nodes)
        std::sort(node->children.begin(), node->children.end(),
                  [](const DirectoryNode* a, const DirectoryNode* b) { return a->number < b->number; });
    return true;
}

DirectoryNode* CompoundFileReader::ChildNamed(const DirectoryNode* node, std::u16string_view name) const
{
    if (!node)
        return nullptr;
    // Finds the first child whose name equals `name` exactly, or returns nullptr when none does.
    for (DirectoryNode* child : node->children)
        if (child->entry->Name() == name)
            return child;
    return nullptr;
}

int CompoundFileReader::ChangeDirectory(std::u16string_view path)
{
    // Returns -2 when no directory is loaded or a path component is missing, and 1 on success.
    if (!m_root)
        return -2;
    if (path == u".")
        return 1;
    // ".." at the root stays at the root and still succeeds.
    if (path == u"..") {
        if (m_current && m_current->parent)
            m_current = m_current->parent;
        return 1;
    }
    // A relative path starts from the current directory; a leading backslash starts from the root.
    DirectoryNode* node = m_current ? m_current : m_root;
    if (!path.empty() && path.front() == u'\\') {
        node = m_root;
        path.remove_prefix(1);
    }
    while (!path.empty()) {
        const std::size_t cut = path.find(u'\\');
        const std::u16string_view component = path.substr(0, cut);
        path = cut == std::u16string_view::npos ? std::u16string_view() : path.substr(cut + 1);
        // Empty components, from doubled or trailing backslashes, are skipped.
        if (component.empty())
            continue;
        node = ChildNamed(node, component);
        // The current directory is assigned only at the end, so a failed path leaves it unchanged.
        if (!node)
            return -2;
    }
    m_current = node;
    return 1;
}

const DirectoryEntry* CompoundFileReader::FindEntry(std::u16string_view path)
{
    if (!m_root)
        return nullptr;
    // The current directory is saved and restored on every return, so a lookup never moves it. For
    // example, "\\Storage\\Name" changes to Storage from the root and then looks for the child
    // Name.
    DirectoryNode* const saved = m_current;
    if (!path.empty() && path.front() == u'\\') {
        m_current = m_root;
        path.remove_prefix(1);
    }
    std::u16string_view name = path;
    const std::size_t cut = path.rfind(u'\\');
    if (cut != std::u16string_view::npos) {
        name = path.substr(cut + 1);
        if (ChangeDirectory(path.substr(0, cut)) != 1) {
            m_current = saved;
            return nullptr;
        }
    }
    const DirectoryNode* found = ChildNamed(m_current ? m_current : m_root, name);
    m_current = saved;
    return found ? found->entry : nullptr;
}

bool CompoundFileReader::CollectChain(qint32 start, bool big, std::vector<qint32>& chain) const
{
    chain.clear();
    const std::vector<qint32>& table = big ? m_fat : m_miniFat;
    qint32 sector = start;
    // The walk stops only at the end-of-chain marker.
    while (sector != kEndOfChain) {
        // A chain longer than its table has looped.
        if (sector < 0 || std::size_t(sector) >= table.size() || chain.size() >= table.size())
            return false;
        chain.push_back(sector);
        sector = table[std::size_t(sector)];
    }
    return true;
}

qint64 CompoundFileReader::ChainSize(qint32 start, bool big) const
{
    std::vector<qint32> chain;
    if (!CollectChain(start, big, chain))
        return -1;
    // Gives the chain's size in bytes: three mini sectors of 64 bytes give 192.
    return qint64(chain.size()) * (big ? m_sectorSize : m_header.miniSectorSize);
}

// Reads `size` bytes (no more than the chain holds) from the chain's sectors,
// one read per run of consecutive sectors.
bool CompoundFileReader::ReadBigChain(const std::vector<qint32>& chain, quint64 size, char* buffer)
{
    // Refuses a size larger than the chain's sectors can hold.
    if (size > quint64(chain.size()) * m_sectorSize)
        return false;
    quint64 done = 0;
    std::size_t k = 0;
    while (done < size) {
        std::size_t run = 1;
        // Extends the run while each sector number is one more than the one before it.
        while (k + run < chain.size() && chain[k + run] == chain[k + run - 1] + 1)
            ++run;
        const quint64 want = std::min<quint64>(quint64(run) * m_sectorSize, size - done);
        const quint64 whole = want / m_sectorSize;
        if (whole > 0) {
            if (!ReadSectors(chain[k], whole, buffer + done))
                return false;
            done += whole * m_sectorSize;
        }
        // A last partial sector is read whole into the sector buffer and only its needed bytes are
        // copied. For example, chain {5, 6, 7, 12} with 1800 bytes: sectors 5 to 7 give 1536 bytes
        // in one read, then sector 12 gives the remaining 264.
        const quint64 rest = want % m_sectorSize;
        if (rest > 0) {
            if (!ReadSectors(chain[k + whole], 1, m_sectorBuffer.data()))
                return false;
            std::memcpy(buffer + done, m_sectorBuffer.data(), rest);
            done += rest;
        }
        k += run;
    }
    return true;
}

// Returns the whole chain's byte count, which can exceed the stream's declared size, or -1 on
// failure.
qint64 CompoundFileReader::ReadChain(qint32 start, std::vector<char>& buffer, bool big)
{
    std::vector<qint32> chain;
    if (!CollectChain(start, big, chain))
        return -1;
    if (big) {
        buffer.resize(chain.size() * m_sectorSize);
        if (!ReadBigChain(chain, buffer.size(), buffer.data()))
            return -1;
        return qint64(buffer.size());
    }
    if (!LoadMiniStream())
        return -1;
    const quint32 mini = m_header.miniSectorSize;
    buffer.resize(chain.size() * mini);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const quint64 offset = quint64(chain[i]) * mini;
        // Each mini sector must lie inside the loaded mini stream.
        if (offset + mini > m_miniStream.size())
            return -1;
        std::memcpy(buffer.data() + i * mini, m_miniStream.data() + offset, mini);
    }
    return qint64(buffer.size());
}

// The mini stream is the root entry's own stream, always in big sectors.
bool CompoundFileReader::LoadMiniStream()
{
    // The mini stream is loaded once per container; Clear resets the flag.
    if (m_miniStreamLoaded)
        return true;
    if (m_entries.empty())
        return false;
    const DirectoryEntry& root = m_entries[0];
    std::vector<qint32> chain;
    if (!CollectChain(root.startSector, true, chain))
        return false;
    // A declared size larger than the chain can hold marks a damaged root entry.
    if (quint64(root.streamSize) > quint64(chain.size()) * m_sectorSize)
        return false;
    m_miniStream.resize(root.streamSize);
    if (!ReadBigChain(chain, m_miniStream.size(), m_miniStream.data())) {
        m_miniStream.clear();
        return false;
    }
    m_miniStreamLoaded = true;
    return true;
}

int CompoundFileReader::LocateStream(std::u16string_view name, StreamLocation& location)
{
    location = StreamLocation();
    // The path "\\" names the root entry itself, whose stream is always in big sectors.
    const bool root = name == u"\\";
    const DirectoryEntry* entry = root ? (m_entries.empty() ? nullptr : &m_entries[0]) : FindEntry(name);
    if (!entry || (!root && entry->objectType != DirectoryEntry::Stream))
        return StreamMissing;
    location.size = entry->streamSize;
    // Streams below the cutoff live in mini sectors of the mini stream.
    location.big = root || location.size >= kMiniStreamCutoff;
    const quint64 unit = location.big ? m_sectorSize : m_header.miniSectorSize;
    if ((!location.big && !LoadMiniStream()) || !CollectChain(entry->startSector, location.big, location.chain)
        || location.size > quint64(location.chain.size()) * unit) {
        // On failure the location is reset, so the caller is not left with a partial chain.
        location = StreamLocation();
        return StreamDamaged;
    }
    return StreamRead;
}

bool CompoundFileReader::ReadStreamPart(const StreamLocation& location, quint64 offset, quint64 size, char* buffer)
{
    // Written as a subtraction so offset + size cannot overflow; reading past the stream's size is
    // refused.
    if (offset > location.size || size > location.size - offset)
        return false;
    if (size == 0)
        return true;
    if (!location.big) {
        const quint32 mini = m_header.miniSectorSize;
        quint64 done = 0;
        while (done < size) {
            const quint64 at = offset + done;
            // Copies one mini sector at a time. With 64-byte mini sectors, 50 bytes at offset 100
            // take 28 bytes from chain[1] starting at byte 36, then 22 bytes from chain[2].
            const quint64 inner = at % mini;
            const quint64 part = std::min<quint64>(mini - inner, size - done);
            const quint64 from = quint64(location.chain[at / mini]) * mini + inner;
            if (from + part > m_miniStream.size())
                return false;
            std::memcpy(buffer + done, m_miniStream.data() + from, part);
            done += part;
        }
        return true;
    }
    // One read per run of consecutive sectors; the sectors cut by the part's
    // two ends go through the sector buffer.
    const std::vector<qint32>& chain = location.chain;
    quint64 done = 0;
    // k is the chain index of the first sector the part touches.
    std::size_t k = std::size_t(offset / m_sectorSize);
    const quint64 inner = offset % m_sectorSize;
    if (inner > 0) {
        if (!ReadSectors(chain[k], 1, m_sectorBuffer.data()))
            return false;
        // When the whole part fits inside that first sector, done reaches size and the loops below
        // do nothing.
        done = std::min<quint64>(m_sectorSize - inner, size);
        std::memcpy(buffer, m_sectorBuffer.data() + inner, done);
        ++k;
    }
    while (size - done >= m_sectorSize) {
        const quint64 whole = (size - done) / m_sectorSize;
        quint64 run = 1;
        // The run is limited to the whole sectors still needed, so it never reads past the part.
        while (run < whole && chain[k + run] == chain[k + run - 1] + 1)
            ++run;
        if (!ReadSectors(chain[k], run, buffer + done))
            return false;
        done += run * m_sectorSize;
        k += run;
    }
    if (done < size) {
        if (!ReadSectors(chain[k], 1, m_sectorBuffer.data()))
            return false;
        std::memcpy(buffer + done, m_sectorBuffer.data(), size - done);
    }
    return true;
}

int CompoundFileReader::ReadStream(std::u16string_view name, std::vector<char>& buffer)
{
    // The buffer is cleared first, so every failure returns it empty.
    buffer.clear();
    StreamLocation location;
    const int result = LocateStream(name, location);
    if (result != StreamRead)
        return result;
    buffer.resize(location.size);
    if (!ReadStreamPart(location, 0, location.size, buffer.data())) {
        buffer.clear();
        return StreamDamaged;
    }
    return StreamRead;
}

void CompoundFileReader::Clear()
{
    m_fat.clear();
    m_miniFat.clear();
    m_nodes.clear();
    m_entries.clear();
    m_root = nullptr;
    m_current = nullptr;
    // Without this the next container would reuse the previous mini stream.
    m_miniStream.clear();
    m_miniStreamLoaded = false;
    m_header = CompoundFileHeader();
    // Closes the file last, which also puts the sector size back to 512 for the next load.
    Close();
}

} // namespace YExcel
