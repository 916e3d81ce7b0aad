// The documents that one argument names, one after another: a file by
// itself, or the files on a disk image that tovrik shows (all of them, or
// those at a path inside the image), each after its heading and with the
// prompt between them, and what is said of an image as a whole; an image
// stored as a file on a volume is walked in turn. The one place in the
// driver that knows of disk images. Owns the images being walked, the
// names shown and what the argument has shown so far.
#include "driver/driver.h"

#include <cstdio>
#include <cstring>

#include "output/output.h"

// Longest argument, as the system passes one, with its NUL; and longest
// name shown for a document: such an argument and a path on a volume,
// whose characters take up to 5 bytes each ("Apple" for the Apple logo).
constexpr int kArgumentSize = 128 * 1024 + 1;
// Such a name has a path for each image of nesting, one inside another.
constexpr int kShownSize =
    kArgumentSize + kMaxNesting * (1 + 5 * kVolumePathSize);

// How a path inside an image covers a file on it.
constexpr int kCoversNot = 0;    // the file is elsewhere
constexpr int kCoversFile = 1;   // the path names the file itself
constexpr int kCoversFolder = 2; // the path names a folder the file is in
constexpr int kCoversInside = 3; // the path goes on inside the file

// One disk image being walked: the one that an argument names, or one in a
// file on a volume of the image before it.
struct Level {
    Image img;           // the image, and where its walk stands
    VolumeFile vf;       // its file being looked at
    MacFile file;        // that file's forks, once open: large
    const char *type;    // the type and creator of the file that holds the
    const char *creator; // image, for a walk begun again (WalkInner)
    long long steps;     // the walk's calls of ImageNext so far
    int shownlen;        // bytes of shown that are the image's name
    std::int64_t volume; // where the volume lies whose files' images are
                         // counted in inner, or -1 (ProbeImage)
    std::int64_t inner;  // bytes of the images walked in its files
};

// What the walk of the images of one argument found (WalkImage).
struct Found {
    int matched;   // files that its path covered
    int documents; // documents shown
    bool archive;  // the last collection its path went into is an archive
};

// What the argument has shown so far, the names shown, and the images
// being walked; each variable with the functions that write it.
static int files;              // arguments that name files (DocumentsRun,
                               // StartItem)
static int items;              // items the argument has begun
                               // (BeginArgument, BeginItem)
static bool infolder;          // every item has a heading
                               // (DocumentsInFolder)
static bool several;           // documents have a heading (ShowImage,
                               // WalkInner, WalkImage)
static bool lasttrusted;       // last is the name of a file on a volume
                               // (KeepName, PromptBetween)
static char last[kShownSize];  // the name of the item begun last, for the
                               // prompt after it (KeepName, PromptBetween)
static char shown[kShownSize]; // the name of the document being shown,
                               // or a code listed (ShowImageName,
                               // MakeShown, ImageName, ListCode)
static char prefix[kPathSize]; // the file name of the image that an
                               // argument names a path in (OpenImagePath)
static char within[kArgumentSize]; // that path, with no colon at its end
                                   // (ShowDocuments)
static Level levels[kMaxNesting];  // the images being walked, the one an
                                   // argument names first (OpenImagePath,
                                   // ShowDocuments, the walk: WalkImage,
                                   // WalkInner, ProbeImage)

// Note how many arguments name files: with more than one, each gets a
// heading, as each document on an image does.
void
DocumentsRun(int count)
{
    files = count;
}

// Copy name into last, cut to its size.
static void
KeepName(const char *name, bool trusted)
{
    std::size_t n = std::strlen(name);
    if (n >= sizeof last)
        n = sizeof last - 1;
    std::memmove(last, name, n);
    last[n] = '\0';
    lasttrusted = trusted;
}

// Start on the argument name: nothing of it shown yet.
void
BeginArgument(const char *name)
{
    items = 0;
    KeepName(name, false);
}

// Write the prompt between two items, with the name of the one before,
// and read its answer. Returns false when the answer is "q": the run ends.
bool
PromptBetween()
{
    Otrust(lasttrusted);
    Oputs("...end of file '");
    Oname(last);
    Oputs("'...hit return, q to cancel...");
    Oflush();
    Otrust(false);
    char answer[kAnswerSize];
    ReadAnswer(answer, sizeof answer);
    if (answer[0] == 'q') {
        Oflush();
        return false;
    }
    return true;
}

// Begin an item of the argument, a document or what is said of it, called
// name: after the prompt when it is not the argument's first, and with its
// heading when heading is set. With trusted set, name is that of a file on
// a volume, whose characters are shown in UTF-8 under -u, and stays so
// while the item is shown. Returns kThrashQuit when the prompt's answer
// ends the run, else kThrashDone.
static int
BeginItem(const char *name, bool heading, bool trusted)
{
    if (items > 0 && pager > 0 && !listing && !PromptBetween())
        return kThrashQuit;
    Otrust(trusted);
    linecount = 0;
    if (heading && !listing) {
        Oputs("\n\nfile: ");
        Oname(name);
        Oputs("\n");
        Oflush();
        linecount = 1;
    }
    items++;
    KeepName(name, trusted);
    return kThrashDone;
}

// Begin the item that an argument is when it is a file by itself, or
// when what is said of it comes before any document: with a heading when
// several files are named. Returns what BeginItem returns.
int
StartItem(const char *name)
{
    return BeginItem(name, files > 1 || infolder, false);
}

// Give every item its heading, or only as before.
void
DocumentsInFolder(bool on)
{
    infolder = on;
}

// How a file of an image is taken when the folder it is in is shown, by
// its type: a document or not, or with -a, for a file without a type, by
// what its data fork holds.
constexpr int kDocumentNot = 0;      // passed over without a word
constexpr int kDocumentShown = 1;    // shown as if it had been named
constexpr int kDocumentContents = 2; // shown when its data fork is a
                                     // document by its contents

// How the file of type type is taken when its folder is shown: by the
// kinds of document (kinds.cpp), those of its type, with -a those that
// need it too, and with -a a file without a type by its contents.
static int
DocumentKind(const char *type)
{
    if (KindOfType(type) != nullptr)
        return kDocumentShown;
    return alltypes && type[0] == '\0' ? kDocumentContents : kDocumentNot;
}

// Whether a file of type type is looked at for a disk image: one without
// a type, of a disk image's type or of a type that tovrik does not read.
// A document's type (IsDocumentType) says what the file is, so nothing of
// its data fork is read ahead, which would hold up a document that still
// comes down a pipe.
static bool
MayBeImage(const char *type)
{
    return !IsDocumentType(type);
}

// Whether f holds a disk image or archive: RecogniseImage finds one, read
// or not, where its type may name one.
bool
HoldsCollection(const MacFile &f)
{
    return f.fault == kFaultNone && MayBeImage(f.type) &&
           RecogniseImage(f.data, f.type, f.creator, &levels[0].img) !=
               kImageNone;
}

// Decide whether the argument name, which names no file, names a path
// inside a disk image: the part before one of its colons is a file that
// holds a disk image. Tried at each colon from the first. Returns true
// with s open on that file at offset 0 and *path the rest of name; false
// with nothing open.
bool
OpenImagePath(Stream *s, const char *name, const char **path)
{
    for (const char *colon = std::strchr(name, ':'); colon != nullptr;
         colon = std::strchr(colon + 1, ':')) {
        std::size_t n = static_cast<std::size_t>(colon - name);
        if (n == 0 || n >= sizeof prefix)
            continue;
        std::memcpy(prefix, name, n);
        prefix[n] = '\0';
        if (Sopen(s, prefix) != kOpenOk)
            continue;
        static MacFile f; // large: one at a time
        Recognise(s, prefix, &f, alltypes ? kMbStrict : kMbLoose);
        bool image = f.fault == kFaultNone && MayBeImage(f.type) &&
                     RecogniseImage(f.data, f.type, f.creator,
                                    &levels[0].img) == kImageRead;
        ReleaseFile(&f);
        if (image) {
            Srewind(s);
            *path = colon + 1;
            return true;
        }
        Sclose(s);
    }
    return false;
}

// Write a type code as -l lists it, in four columns or more: "-" for none,
// else as a name is shown.
static void
ListCode(const char *code)
{
    char shown[5 * kTypeCodeSize];
    int n = static_cast<int>(std::strlen(code));
    if (n == 0) {
        std::snprintf(shown, sizeof shown, "-");
        n = 1;
    } else {
        int bytes = wwName(reinterpret_cast<const unsigned char *>(code), n,
                           utf8, shown, sizeof shown);
        n = 0;
        for (int i = 0; i < bytes; i++)
            n += (static_cast<unsigned char>(shown[i]) & 0xC0) != 0x80;
    }
    Oputs(shown);
    for (; n < 4; n++)
        Oputs(" ");
}

// Write the line of -l for a file called name: its type and creator, the
// lengths of its data and resource forks, its name.
static void
ListLine(const char *type, const char *creator, std::int64_t data,
         std::int64_t rsrc, const char *name)
{
    char lengths[48];
    ListCode(type);
    Oputs(" ");
    ListCode(creator);
    std::snprintf(lengths, sizeof lengths, " %8lld %8lld ",
                  static_cast<long long>(data), static_cast<long long>(rsrc));
    Oputs(lengths);
    Oname(name);
    Oputs("\n");
}

// The length of the fork f: as its container gives it, or up to the end of
// its stream (input from a pipe is copied to its end for that); 0 when the
// file has none.
static std::int64_t
ForkLength(const Fork &f)
{
    if (f.s == nullptr)
        return 0;
    if (f.length >= 0)
        return f.length;
    std::int64_t all = Ssize(f.s, true);
    return all > f.start ? all - f.start : 0;
}

// List the recognised file f, called name, as -l does.
void
ListFile(const MacFile &f, const char *name)
{
    ListLine(f.type, f.creator, ForkLength(f.data), ForkLength(f.rsrc), name);
}

// Whether the n bytes of an argument at a name the n Macintosh characters
// at mac: spelt in Mac Roman, in UTF-8, or with the look-alikes that
// tovrik shows, letter case ignored as HFS ignores it.
static bool
NameMatches(const char *a, int n, const char *mac, int macn)
{
    const unsigned char *ua = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *um = reinterpret_cast<const unsigned char *>(mac);
    if (MacNamesEqual(ua, n, um, macn))
        return true;
    // Each character of UTF-8 as the Macintosh character it is.
    unsigned char roman[kVolumePathSize];
    int i = 0, k = 0;
    while (i < n && k <= macn) {
        int took = wwFromUtf8(ua + i, n - i, &roman[k]);
        if (took == 0)
            break;
        i += took;
        k++;
    }
    if (i == n && MacNamesEqual(roman, k, um, macn))
        return true;
    // The look-alikes, which are ASCII: a Macintosh character of the
    // argument matches none of them.
    char alike[5 * kVolumePathSize];
    int m = wwName(um, macn, false, alike, sizeof alike);
    return MacNamesEqual(reinterpret_cast<const unsigned char *>(alike), m, ua,
                         n);
}

// Whether the n bytes of an argument at a name the volume name of macn
// characters at mac: as NameMatches says, or with the blanks at the end
// of the volume's name left out, which need not be typed.
static bool
VolumeMatches(const char *a, int n, const char *mac, int macn)
{
    if (NameMatches(a, n, mac, macn))
        return true;
    int k = macn;
    while (k > 0 && mac[k - 1] == ' ')
        k--;
    return k < macn && k > 0 && NameMatches(a, n, mac, k);
}

// How the path inside an image, its names separated by colons, covers the
// names of the file f's path from its byte i on (the first of them a
// volume's when volume is set): a kCovers value. For kCoversInside, *rest
// is the part of the path that goes on inside the file.
static int
CoversFrom(const char *path, const VolumeFile &f, int i, bool volume,
           const char **rest)
{
    const char *a = path;
    for (;;) {
        const char *end = std::strchr(a, ':');
        if (end == nullptr)
            end = a + std::strlen(a);
        int j = i;
        while (j < f.pathlen && f.path[j] != ':')
            j++;
        int n = static_cast<int>(end - a);
        if (volume ? !VolumeMatches(a, n, f.path + i, j - i)
                   : !NameMatches(a, n, f.path + i, j - i))
            return kCoversNot;
        volume = false;
        if (*end == '\0')
            return j == f.pathlen ? kCoversFile : kCoversFolder;
        if (j == f.pathlen) {
            *rest = end + 1;
            return kCoversInside;
        }
        a = end + 1;
        i = j + 1;
    }
}

// How the path inside the collection img covers its file f: a kCovers
// value, with *rest as CoversFrom gives it. On a disk image the path
// begins with a volume's name; on an image of a single volume it may also
// begin inside the volume, when its first name is not the volume's. In
// an archive it begins with the names of the members at its root.
static int
Covers(const char *path, const Image &img, const VolumeFile &f,
       const char **rest)
{
    if (img.archive)
        return CoversFrom(path, f, 0, false, rest);
    int how = CoversFrom(path, f, 0, true, rest);
    if (how != kCoversNot || img.partitioned)
        return how;
    int j = 0;
    while (j < f.pathlen && f.path[j] != ':')
        j++;
    const char *end = std::strchr(path, ':');
    int n = end != nullptr ? static_cast<int>(end - path)
                           : static_cast<int>(std::strlen(path));
    if (j == f.pathlen || VolumeMatches(path, n, f.path, j))
        return kCoversNot;
    return CoversFrom(path, f, j + 1, false, rest);
}

// Make shown the name of the image called file, which the names of its
// files begin with: as a file's name is shown (Ocleanname), since the
// names of the files on it are shown while names are trusted.
static void
ShowImageName(const char *file)
{
    levels[0].shownlen = Ocleanname(file, shown, kArgumentSize);
}

// Make shown the name of the file being looked at on the image of nesting
// level: the image's name, a colon, and the path on the volume as wwName
// shows it.
static void
MakeShown(int level)
{
    const Level &l = levels[level];
    int n = l.shownlen;
    shown[n++] = ':';
    wwName(reinterpret_cast<const unsigned char *>(l.vf.path), l.vf.pathlen,
           utf8, shown + n, kShownSize - n);
}

// Whether reading the image of nesting level failed, in s or in the stream
// of a fork that holds it or an image it lies in: then what looks damaged
// is the failed read's doing, which is said once, at the end.
static bool
ImageFailed(const Stream *s, int level)
{
    if (s->readerr != 0 || s->spoolerr != 0)
        return true;
    for (int i = 0; i <= level; i++) {
        const Stream *held = levels[i].img.file.s;
        if (held != nullptr && held->readerr != 0)
            return true;
    }
    return false;
}

// Whether the file being looked at on the image of nesting level, which
// has no type, is a document by what its data fork holds (KindByContents):
// an MS Word 3, 4 or 5 document, a MacWrite document whose header fits the
// fork, a ClarisWorks document. One whose fork is damaged is none.
static bool
DocumentByContents(int level)
{
    Level &l = levels[level];
    if (!OpenVolumeFile(&l.img, &l.vf, &l.file, level))
        return false;
    return KindByContents(l.file.data) != nullptr;
}

// Note in h why the forks of the member that img, an archive, gave last
// could not be opened (img->fault).
static void
NoteMemberFault(Happened *h, const Image &img)
{
    static char method[16]; // the method's number, for its message
    switch (img.fault) {
    case kForkMethod:
        std::snprintf(method, sizeof method, "%d", img.method);
        Note(h, kEvMethodNotRead, method);
        break;
    case kForkEncrypted:
        Note(h, kEvArchiveNotRead,
             img.arc.kind == kArchiveCpt ? "encrypted Compact Pro"
                                         : "encrypted StuffIt");
        break;
    case kForkNoTemporary:
        Note(h, kEvNoTemporary, img.tmpdir, img.err);
        break;
    default:
        Note(h, kEvDamagedMember, img.reason);
        break;
    }
}

// Show the file being looked at on the image of nesting level, called
// shown, as if it had been named: its decoder, or why it could not be
// opened (opened): "damaged fork." on a volume, the member's fault in an
// archive; or, when inner (a ProbeImage result) is kImageRefused or
// kImageDamaged, say that it holds an image or archive of a kind not
// read, or a damaged archive. Tell what happened to it. A failed read of
// the image is the image's, said at its end; what it made look damaged
// is not called so (the rows of thrash.cpp decide). Returns a kThrash
// result.
static int
ShowVolumeFile(const Stream *s, int level, bool opened, int inner)
{
    Happened h = {};
    Level &l = levels[level];
    const Image &in = levels[level + 1 < kMaxNesting ? level + 1 : level].img;

    if (inner == kImageRefused)
        Note(&h, in.archive ? kEvArchiveNotRead : kEvNotRead, in.refused);
    else if (inner == kImageDamaged)
        Note(&h, kEvDamagedArchive, ArchiveKindName(in.arc.kind), 0,
             in.reason);
    else if (!opened && l.img.archive)
        NoteMemberFault(&h, l.img);
    else if (!opened)
        Note(&h, kEvDamagedFork);
    else
        ShowFile(l.file, shown, &h);
    if (ImageFailed(s, level))
        NoteTold(&h, kEvReadError);
    return Settle(&h, shown, true);
}

// Make shown end with the name of the image of nesting level, for what is
// said of it as a whole, and return that name: file, when the argument
// names the image, else its name on the image it lies in, whose names
// from a volume are shown as they are while names are trusted.
static const char *
ImageName(const char *file, int level)
{
    if (level == 0)
        return file;
    shown[levels[level].shownlen] = '\0';
    Otrust(utf8);
    return shown;
}

// Say what is wrong with a volume of the image of nesting level, whose
// walk ImageNext ended with r: before any document of the argument name,
// as an item of its own. The image is called file when the argument names
// it. A volume that a failed read of the image made look damaged is not
// called so (the rows of thrash.cpp decide), and is no item. Returns
// kThrashQuit when a prompt ends the run, else kThrashRefused.
static int
VolumeFailed(const Stream *s, const char *file, const char *name, int r,
             int level)
{
    const Image &img = levels[level].img;
    Happened h = {};
    if (r == kNextDamaged && img.archive)
        Note(&h, kEvDamagedArchive, ArchiveKindName(img.arc.kind), 0,
             img.reason);
    else if (r == kNextDamaged)
        Note(&h, kEvDamagedVolume, VolumeKindName(img.kind), 0, img.reason);
    else
        Note(&h, kEvNotRead, img.refused);
    if (ImageFailed(s, level))
        NoteTold(&h, kEvReadError);
    if (!Pending(&h))
        return kThrashRefused;
    if (items == 0 && StartItem(name) == kThrashQuit)
        return kThrashQuit;
    Settle(&h, ImageName(file, level), true);
    Otrust(false);
    return kThrashRefused;
}

// Say that the path of the file being looked at on the image of nesting
// level cannot be made (the image's reason says why), under that file's
// name: before any document of the argument name, as an item of its own,
// as what is said of a volume is. Returns kThrashQuit when a prompt ends
// the run, else kThrashRefused.
static int
PathFailed(const char *name, int level)
{
    if (items == 0 && StartItem(name) == kThrashQuit)
        return kThrashQuit;
    Happened h = {};
    Note(&h, kEvNoPath, levels[level].img.reason);
    MakeShown(level);
    Otrust(utf8);
    Settle(&h, shown, true);
    Otrust(false);
    return kThrashRefused;
}

// Look at the file being looked at on the image of nesting level for a
// disk image, when its type may name one (MayBeImage) and the image would
// lie no deeper than kMaxNesting: a kImage result, and with kImageRead the
// next nesting ready to walk it. The images in the files of one volume
// hold no more bytes, all told, than its allocation blocks do, unless its
// files share blocks: one that would pass that is taken for no image, so
// that images which share their blocks cannot multiply the walk at each
// nesting.
static int
ProbeImage(int level)
{
    Level &l = levels[level];
    if (level + 1 >= kMaxNesting || !MayBeImage(l.vf.type) ||
        !OpenVolumeFile(&l.img, &l.vf, &l.file, level))
        return kImageNone;
    Level &in = levels[level + 1];
    in.type = l.vf.type;
    in.creator = l.vf.creator;
    in.steps = 0;
    in.volume = -1;
    int kind = RecogniseImage(l.file.data, l.vf.type, l.vf.creator, &in.img);
    if (kind != kImageRead || l.img.archive)
        return kind;
    if (l.volume != l.img.start) {
        l.volume = l.img.start;
        l.inner = 0;
    }
    if (l.inner + l.vf.datalength > l.img.blocksize * l.img.blocks)
        return kImageNone;
    l.inner += l.vf.datalength;
    return kind;
}

static int WalkImage(const Stream *s, const char *file, const char *name,
                     const char *path, int level, Found *found);

// Walk the image in the file being looked at on the image of nesting
// level, which ProbeImage made ready, with the file's name before the
// names of the files on it: its documents, or with path not nullptr those
// at path inside it. Then begin the walk of the image of nesting level
// again and take it to where it stood, since the volume readers hold the
// state of one walk alone; after a failed read, whose walk ends, it is
// not begun again. Returns what WalkImage returns.
static int
WalkInner(const Stream *s, const char *name, const char *path, int level,
          Found *found)
{
    Level &l = levels[level];
    MakeShown(level);
    levels[level + 1].shownlen = static_cast<int>(std::strlen(shown));
    if (path == nullptr)
        several = true;
    else
        found->archive = levels[level + 1].img.archive;
    int status = WalkImage(s, nullptr, name, path, level + 1, found);
    if (ImageFailed(s, level))
        return status;
    Fork image = l.img.file;
    RecogniseImage(image, l.type, l.creator, &l.img);
    for (long long i = 0; i < l.steps; i++)
        ImageNext(&l.img, &l.vf);
    return status;
}

// Show the documents of the image of nesting level, that levels[level] is
// ready to walk: every file that is a document (DocumentKind), volume by
// volume and folder by folder, or only those at path inside the image
// (when it is not nullptr: a file alone, whatever its type, or the
// documents in a folder and below); with -l, list every file there
// instead. A file that holds a disk image is walked in turn, and a path
// goes on into it. A file whose path cannot be made is said to be so.
// Once a read of the image has failed, the walk ends: no later document
// is shown, nor its heading. The image is called file when the argument
// name names it; found counts what the path covered and the documents
// shown. Returns the last result of a document or volume that was not
// kThrashDone, or kThrashQuit.
static int
WalkImage(const Stream *s, const char *file, const char *name, const char *path,
          int level, Found *found)
{
    int status = kThrashDone;
    Level &l = levels[level];

    for (;;) {
        int r = ImageNext(&l.img, &l.vf);
        l.steps++;
        if (r == kNextEnd)
            break;
        if (r == kNextDamaged || r == kNextRefused) {
            status = VolumeFailed(s, file, name, r, level);
            if (status == kThrashQuit)
                return status;
            if (ImageFailed(s, level))
                break;
            continue;
        }
        if (ImageFailed(s, level))
            break;
        const char *rest = nullptr;
        int how = path == nullptr ? kCoversFolder
                                  : Covers(path, l.img, l.vf, &rest);
        if (how == kCoversNot)
            continue;
        if (r == kNextNoPath) {
            if (how == kCoversInside)
                continue;
            found->matched++;
            status = PathFailed(name, level);
            if (status == kThrashQuit)
                return status;
            continue;
        }
        int inner = kImageNone;
        if (how != kCoversFolder || listing ||
            DocumentKind(l.vf.type) != kDocumentShown)
            inner = ProbeImage(level);
        if (ImageFailed(s, level))
            break;
        if (how == kCoversInside && inner != kImageRead)
            continue;
        if (how != kCoversInside)
            found->matched++;
        if (listing && how != kCoversInside) {
            MakeShown(level);
            Otrust(utf8);
            ListLine(l.vf.type, l.vf.creator, l.vf.datalength, l.vf.rsrclength,
                     shown);
            Otrust(false);
        } else if (!listing && inner != kImageRead) {
            if (how == kCoversFolder) {
                int kind = DocumentKind(l.vf.type);
                if (kind == kDocumentNot ||
                    (kind == kDocumentContents && !DocumentByContents(level)))
                    continue;
                several = true;
            }
            bool opened = inner == kImageRefused || inner == kImageDamaged ||
                          OpenVolumeFile(&l.img, &l.vf, &l.file, level);
            if (ImageFailed(s, level))
                break;
            found->documents++;
            MakeShown(level);
            if (BeginItem(shown, several, utf8) == kThrashQuit)
                return kThrashQuit;
            int result = ShowVolumeFile(s, level, opened, inner);
            Otrust(false);
            if (result != kThrashDone)
                status = result;
        }
        if (inner == kImageRead) {
            int result = WalkInner(s, name, rest, level, found);
            if (result == kThrashQuit)
                return result;
            if (result != kThrashDone)
                status = result;
        }
        if (how == kCoversFile || how == kCoversInside)
            break;
    }
    return status;
}

// Show the documents of the disk image in the file f called file, open on
// s, that levels[0] is ready to walk (WalkImage), or those at path inside
// it. The argument was name; what happened to the image as a whole goes
// into h. Returns what WalkImage returns.
static int
ShowImage(const Stream *s, const MacFile &f, const char *file, const char *name,
          const char *path, Happened *h)
{
    Found found = {0, 0, levels[0].img.archive};

    several = files > 1 || path == nullptr;
    levels[0].type = f.type;
    levels[0].creator = f.creator;
    levels[0].steps = 0;
    levels[0].volume = -1;
    ShowImageName(file);
    int status = WalkImage(s, file, name, path, 0, &found);
    if (status == kThrashQuit)
        return status;
    if (path != nullptr && found.matched == 0)
        Note(h, found.archive ? kEvNoSuchMember : kEvNoSuchFile);
    else if (found.documents == 0 && status == kThrashDone && !listing)
        Note(h, levels[0].img.archive ? kEvNoArchiveDocuments
                                      : kEvNoDocuments);
    return status;
}

// The name of the file that the argument name names: name itself, or
// when it names path inside a disk image, the part before it.
const char *
ArgumentFile(const char *name, const char *path)
{
    return path != nullptr ? prefix : name;
}

// Show what the file f, recognised on s, holds when it is a disk image:
// its documents (or, with path not nullptr, those at path inside it), or
// what stops them from being shown. The argument was name; h holds what
// has happened to the file so far. Returns its status, or kThrashQuit;
// -1 when the file is no disk image and is to be shown itself. The caller
// closes s and releases f.
int
ShowDocuments(Stream *s, MacFile *f, const char *name, const char *path,
              Happened *h)
{
    const char *file = ArgumentFile(name, path);
    if (path != nullptr) {
        std::size_t n = std::strlen(path);
        if (n >= sizeof within)
            n = sizeof within - 1;
        if (n > 0 && path[n - 1] == ':')
            n--;
        std::memcpy(within, path, n);
        within[n] = '\0';
        path = n > 0 ? within : nullptr;
        if (path == nullptr)
            name = file;
    }
    int kind =
        f->fault == kFaultNone && MayBeImage(f->type)
            ? RecogniseImage(f->data, f->type, f->creator, &levels[0].img)
            : kImageNone;
    if (kind == kImageNone && file == name)
        return -1;
    int status = kThrashDone;
    std::int64_t before = Owritten();
    // What recognition said of the file, and the file itself with -l,
    // come first.
    if (h->events != 0 || listing || kind != kImageRead) {
        if (StartItem(name) == kThrashQuit)
            return kThrashQuit;
        Settle(h, name, false);
    }
    if (listing && kind != kImageNone && file == name)
        ListFile(*f, name);
    if (kind == kImageRead)
        status = ShowImage(s, *f, file, name, path, h);
    else if (kind == kImageRefused)
        Note(h, levels[0].img.archive ? kEvArchiveNotRead : kEvNotRead,
             levels[0].img.refused);
    else if (kind == kImageDamaged)
        Note(h, kEvDamagedArchive, ArchiveKindName(levels[0].img.arc.kind),
             0, levels[0].img.reason);
    else
        Note(h, kEvNoSuchFile);
    Otrust(false);
    if (status == kThrashQuit)
        return status;
    NoteInput(h, s, *f, Owritten() != before);
    // What is said of the image after nothing else of it: under a heading.
    if (items == 0 && (h->events & ~h->told) != 0 &&
        StartItem(name) == kThrashQuit)
        return kThrashQuit;
    int settled = Settle(h, name, true);
    return settled != kThrashDone ? settled : status;
}
