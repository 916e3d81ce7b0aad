// What the volume readers share among themselves, and no file outside
// collections/ includes: reading the image, each kind of volume's check,
// walk and fork maps, the signatures of volumes, and the words for what is
// wrong with a volume and for the kinds that are refused.
#ifndef TOVRIK_COLLECTIONS_VOLUMES_H
#define TOVRIK_COLLECTIONS_VOLUMES_H

#include <cstdint>

#include "collections/collections.h"

// The signatures at the start of a volume's master directory block.
constexpr unsigned kSigMfs = 0xD2D7;
constexpr unsigned kSigHfs = 0x4244;     // "BD"
constexpr unsigned kSigHfsPlus = 0x482B; // "H+", version 4 (also inside
                                         // an HFS wrapper)
constexpr unsigned kSigHfsx = 0x4858;    // "HX", version 5
// Longest name of a volume.
constexpr int kLongestVolumeName = 27;

// What is wrong with a damaged volume (Image::reason), in the words the
// messages give; one definition each, so that a reason may be compared
// by its address.
inline constexpr char kWhyCutShort[] = "cut short";
inline constexpr char kWhyNodeNumber[] = "node number out of range";
inline constexpr char kWhyNodeKind[] = "node of the wrong kind";
inline constexpr char kWhyManyRecords[] = "too many records in a node";
inline constexpr char kWhyRecordOverruns[] = "record overruns its node";
inline constexpr char kWhyHeaderNode[] = "bad header node";
inline constexpr char kWhyExtentsMissing[] = "fork extents missing";
inline constexpr char kWhyForkTooLarge[] = "fork larger than the volume";
inline constexpr char kWhyExtentOutside[] = "extent outside the volume";
inline constexpr char kWhyManyPieces[] = "fork in too many pieces";
inline constexpr char kWhyBlocksTwice[] = "blocks used twice";
inline constexpr char kWhyBadThread[] = "bad folder thread";
inline constexpr char kWhyThreadMissing[] = "folder thread missing";
inline constexpr char kWhyTreeLoops[] = "B-tree links loop";
inline constexpr char kWhyEntryOverruns[] = "directory entry overruns its block";
// Why a file's path cannot be made (kNextNoPath).
inline constexpr char kWhyTooDeep[] = "folders nested too deep";
inline constexpr char kWhyFolderLoop[] = "folders in a loop";
// The kinds of image and volume that are refused (Image::refused).
inline constexpr char kRefusedHfsPlus[] = "HFS Plus";
inline constexpr char kRefusedHfsx[] = "HFSX";
inline constexpr char kRefusedNdif[] = "NDIF";
inline constexpr char kRefusedUdif[] = "UDIF";

bool ImageRead(const Image *img, std::int64_t at, void *buf, int n);
bool ImageHolds(const Image *img, std::int64_t end);
bool MapInImage(const Image *img, const ExtentMap *map);
constexpr int kMdbSize = 1024; // blocks 2 and 3 of a volume
void VolumePath(VolumeFile *f, const char *dir, int dirlen,
                const unsigned char *name, int namelen);
int MfsVolume(Image *img, const unsigned char *mdb);
int MfsOpen(Image *img);
int MfsNext(Image *img, VolumeFile *f);
bool MfsForkMap(Image *img, const VolumeFile *f, bool rsrc, ExtentMap *map);
int HfsVolume(Image *img, const unsigned char *mdb);
int HfsOpen(Image *img);
int HfsNext(Image *img, VolumeFile *f);
bool HfsForkMap(Image *img, const VolumeFile *f, bool rsrc, ExtentMap *map);


#endif
