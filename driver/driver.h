// The driver: the file loop's handling of one file, the kinds of document
// it is handed over by, the documents that an argument yields, and the
// numbers in command-line options. The settings
// they set belong to line output.
#ifndef TOVRIK_DRIVER_H
#define TOVRIK_DRIVER_H

#include <cstdint>

#include "collections/collections.h"
#include "containers/containers.h"
#include "output/output.h" // the settings that the option pass writes

int thrash(const char *name);
int thrash_stream(Stream *s, const char *name);
void NoteStandardFiles();

// Results of thrash.
constexpr int kThrashDone = 0;       // shown by a decoder
constexpr int kThrashCannotOpen = 1; // the file cannot be opened, no
                                     // temporary file holds its copy, or
                                     // the file it names on a volume is
                                     // not there
constexpr int kThrashRefused = 2;    // not shown in full: refused, cut
                                     // short, damaged, or its input failed
constexpr int kThrashQuit = 3;       // "q" at a prompt between the
                                     // documents of an image: the run ends

// What can happen to a file that decides its messages and its status, each
// a row of the table in thrash.cpp, in the order of the rows. A new kind of
// failure is a new event and a new row, in its place in that order.
constexpr int kEvCannotOpen = 0;         // the file cannot be opened
constexpr int kEvNoTemporary = 1;        // no temporary file for a pipe's
                                         // copy or a BinHex file's forks
constexpr int kEvSameAsOutput = 2;       // it is standard output's file
constexpr int kEvNoSuchFile = 3;         // the path it names on a disk
                                         // image is not there
constexpr int kEvNoSuchMember = 4;       // the path it names in an archive
                                         // is not there
constexpr int kEvDamagedBinHex = 5;      // recognition: damaged BinHex data
constexpr int kEvDamagedSingle = 6;      // damaged AppleSingle header
constexpr int kEvDamagedDouble = 7;      // damaged AppleDouble header
constexpr int kEvNoDataFork = 8;         // AppleDouble header alone
constexpr int kEvCannotReadBeside = 9;   // a file beside it is there but
                                         // cannot be opened
constexpr int kEvIgnoredSidecar = 10;    // a damaged sidecar, passed over
constexpr int kEvNotRead = 11;           // a disk image or volume of a kind
                                         // that is not read
constexpr int kEvArchiveNotRead = 12;    // an archive of a kind that is not
                                         // read
constexpr int kEvDamagedVolume = 13;     // a volume of a disk image is
                                         // damaged
constexpr int kEvDamagedArchive = 14;    // an archive is damaged
constexpr int kEvNoPath = 15;            // a file on a volume whose path
                                         // cannot be made
constexpr int kEvDamagedFork = 16;       // a file on a volume: a fork of it
                                         // is damaged
constexpr int kEvMethodNotRead = 17;     // a member of an archive: a fork
                                         // of it is stored by a method not
                                         // read
constexpr int kEvDamagedMember = 18;     // a member of an archive: a fork
                                         // of it is damaged
constexpr int kEvNoDocuments = 19;       // a disk image with no documents
constexpr int kEvNoArchiveDocuments = 20; // an archive with no documents
constexpr int kEvMsWord = 21;            // the type: an MS Word document
constexpr int kEvClarisKind = 22;        // -a: a ClarisWorks document of a
                                         // kind other than word processing
constexpr int kEvUnknownType = 23;       // a type no decoder takes
constexpr int kEvOnlyResourceFork = 24;  // no type, an empty data fork and
                                         // a resource fork
constexpr int kEvBinary = 25;            // -a: no type, no document, and a
                                         // data fork that is no text
constexpr int kEvNotInFull = 26;         // the decoder refused the file or
                                         // broke off, and said why
constexpr int kEvCopyLost = 27;          // a pipe's copy failed after
                                         // output began
constexpr int kEvReadError = 28;         // a read failed, in any stream
constexpr int kEvCannotReadFolder = 29;  // -r: a folder cannot be read
constexpr int kEvFolderLimit = 30;       // -r: a folder nested too deep,
                                         // with too many names, or a path
                                         // too long, passed over
constexpr int kEvNoFolderDocuments = 31; // -r: a folder with no documents
constexpr int kEvents = 32;

// What has happened to one file so far, and what of it has been told.
struct Happened {
    unsigned events;           // Bit(e) for each event e that happened
    unsigned told;             // Bit(e) for each event whose row was told
    const char *what[kEvents]; // what each is about: a path, a type...
    const char *why[kEvents];  // and a further word on it, or ""
    int err[kEvents];          // the reason of each: an errno value, or 0
    char type[kTypeCodeSize];  // the type code shown, for kEvUnknownType
};

void Note(Happened *h, int event, const char *what = "", int err = 0,
          const char *why = "");
void NoteTold(Happened *h, int event);
bool Pending(const Happened *h);
int Settle(Happened *h, const char *name, bool done);
void NoteInput(Happened *h, const Stream *s, const MacFile &f, bool shown);
void ShowFile(const MacFile &f, const char *name, Happened *h);

// A kind of document, a row of the table in kinds.cpp.
constexpr int kKindTypes = 3; // the most Finder types of one kind
struct DocKind {
    const char *types[kKindTypes]; // its Finder types; nullptr: no more
    bool all;                      // known only with -a
    bool (*contents)(const Fork &data); // with -a, what makes a file
                                        // without a type of this kind;
                                        // nullptr: nothing
    bool (*allreads)(const Fork &data); // without -a, for the hint:
                                        // whether -a reads a refused file
                                        // of this kind; nullptr: never
    void (*show)(const DocKind &k, const MacFile &f, const char *name,
                 Happened *h);     // its decoder, which notes in h what
                                   // it made of the file
    const char *refusal;           // the kind's name in its refusal, or
                                   // nullptr
};
const DocKind *KindOfType(const char *type);
bool IsDocumentType(const char *type);
const DocKind *KindByContents(const Fork &data);
void ShowKind(const DocKind &k, const MacFile &f, const char *name,
              Happened *h);
void NoteUnknownType(const MacFile &f);
void NoteShownAsText(const MacFile &f, int mw);
void TellWouldRead();

// The documents that one argument yields, with a heading before each and
// the prompt between them.
void DocumentsRun(int files);
void BeginArgument(const char *name);
int StartItem(const char *name);

// With on set, every item begun has its heading, as the files of a folder
// walked with -r have.
void DocumentsInFolder(bool on);

// Whether the recognised file f holds a disk image or an archive, read or
// not (ShowDocuments then says what it holds).
bool HoldsCollection(const MacFile &f);

// Show the file called name that the walk of a folder found, when it is a
// document (by its type, or with -a by its contents), a disk image or an
// archive, or with -l list it; pass it over without a word else. Sets
// *taken when it was shown, listed or said to be unreadable. Returns a
// kThrash result.
int thrash_found(const char *name, bool *taken);

// Show every document in the folder name and below (-r), each file after
// its heading. Returns the last result that was not kThrashDone, or
// kThrashQuit.
int thrash_folder(const char *name);
bool OpenImagePath(Stream *s, const char *name, const char **path);
const char *ArgumentFile(const char *name, const char *path);
int ShowDocuments(Stream *s, MacFile *f, const char *name, const char *path,
                  Happened *h);
bool PromptBetween();
void ListFile(const MacFile &f, const char *name);

std::int16_t AtoiLow16(const char *p);

#endif
