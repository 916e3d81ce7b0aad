// End-to-end: files whose container names no type (four zero bytes, or
// "????"), in every form: each is shown as a bare data fork is, tried as a
// MacWrite document with its own resource fork, then shown as text; one
// with nothing but a resource fork says so. MacBinary II headers without a
// type, and unar's resource fork beside a file, are such files too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/builder.h"
#include "tests/expect.h"
#include "tests/run.h"

namespace
{

const std::string kTable = "ETAOINSHRDLU., ";
const fx::Bytes kOwnTable =
    fx::resource_fork({{"STR ", 700, fx::pstring(kTable)}});

// A MacBinary II header's dates, name and creator, for a type.
fx::MacInfo
Info(const std::string &type)
{
    return fx::MacInfo{"doc", type, "????", 0xA0000000u, 0xA0000001u};
}

// The forms a file without a type may take; the first file is the one to
// name.
struct Form {
    const char *what;
    std::vector<fx::Placed> (*files)(const std::string &type,
                                     const fx::Bytes &data,
                                     const fx::Bytes &rsrc);
};

const Form kForms[] = {
    {"BinHex",
     [](const std::string &t, const fx::Bytes &d, const fx::Bytes &r) {
         return std::vector<fx::Placed>{{"doc.hqx", fx::binhex(t, d, r)}};
     }},
    {"AppleSingle",
     [](const std::string &t, const fx::Bytes &d, const fx::Bytes &r) {
         return std::vector<fx::Placed>{{"doc.as", fx::applesingle(t, d, r)}};
     }},
    {"AppleDouble header named",
     [](const std::string &t, const fx::Bytes &d, const fx::Bytes &r) {
         return std::vector<fx::Placed>{{"._doc", fx::appledouble(t, r)},
                                        {"doc", d}};
     }},
    {"._NAME",
     [](const std::string &t, const fx::Bytes &d, const fx::Bytes &r) {
         return fx::sidecars(fx::Sidecar::kDotUnderscore, "", "doc", t, d, r);
     }},
    {"macsave",
     [](const std::string &t, const fx::Bytes &d, const fx::Bytes &r) {
         return fx::sidecars(fx::Sidecar::kMacsave, "", "doc", t, d, r);
     }},
    {".finf and .rsrc",
     [](const std::string &t, const fx::Bytes &d, const fx::Bytes &r) {
         return fx::sidecars(fx::Sidecar::kEmulator, "", "doc", t, d, r);
     }},
    {"MacBinary II",
     [](const std::string &t, const fx::Bytes &d, const fx::Bytes &r) {
         return std::vector<fx::Placed>{
             {"doc.bin", fx::macbinary2(Info(t), d, r)}};
     }},
};

// Write the files into dir and run tovrik on the first.
fx::Run
RunOn(const std::vector<fx::Placed> &files)
{
    fx::Scratch dir;
    for (const fx::Placed &p : files)
        dir.file(p.path, p.bytes);
    return fx::tovrik({files[0].path}, "", dir.path());
}

// The run with the name in its messages put back to "doc".
fx::Run
AsDoc(fx::Run r, const std::string &named)
{
    for (std::size_t at = r.err.find(named + ":"); at != std::string::npos;
         at = r.err.find(named + ":", at + 3))
        r.err.replace(at, named.size(), "doc");
    return r;
}

// Each form without a type, and with "????", shows its data fork as the
// bare file shows it, with the document's own table from the resource
// fork it carries.
TEST(NoType, DataForkWithItsOwnResourceFork)
{
    const fx::Bytes mw = fx::macwrite({fx::packed("TEA, SALT\r", kTable),
                                       fx::picture(), fx::plain("plain\r")});
    const fx::Bytes text = "Hello\r\xCA\rWorld\r";
    struct Doc {
        const char *what;
        fx::Bytes data;
        fx::Bytes rsrc;
        fx::Run want;
    };
    const Doc docs[] = {
        {"MacWrite with its own table", mw, kOwnTable,
         RunOn({{"doc", fx::macwrite_file(mw, kOwnTable)}})},
        {"MacWrite, no resource fork", mw, "", RunOn({{"doc", mw}})},
        {"text", text, kOwnTable, RunOn({{"doc", text}})},
    };
    ASSERT_EQ(docs[0].want.out, "TEA, SALT\n### picture omitted!\nplain\n");
    ASSERT_NE(docs[2].want.err, "");
    for (const Doc &d : docs) {
        for (const Form &f : kForms) {
            for (const std::string &type :
                 {std::string(4, '\0'), std::string("????")}) {
                SCOPED_TRACE(std::string(d.what) + ", " + f.what + ", type " +
                             (type[0] == '?' ? "????" : "0"));
                std::vector<fx::Placed> files = f.files(type, d.data, d.rsrc);
                fx::Run r = AsDoc(RunOn(files), files[0].path);
                fx::expect_same(r, d.want);
            }
        }
    }
}

// unar writes a file's resource fork as NAME.rsrc beside it: it is taken,
// after every other sidecar, as the resource fork of a bare data fork.
TEST(NoType, UnarResourceForkBeside)
{
    const fx::Bytes mw = fx::macwrite({fx::packed("TEA, SALT\r", kTable)});
    fx::Run r = RunOn({{"doc", mw}, {"doc.rsrc", kOwnTable}});
    EXPECT_EQ(r.out, "TEA, SALT\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Another sidecar comes first.
    r = RunOn({{"doc", mw},
               {"doc.rsrc", kOwnTable},
               {"._doc", fx::appledouble(std::string(4, '\0'))}});
    EXPECT_EQ(r.out, RunOn({{"doc", mw}}).out);
    EXPECT_NE(r.out, "TEA, SALT\n");
    // Beside a MacBinary file, which has its own.
    r = RunOn(
        {{"doc.bin", fx::macwrite_file(mw)}, {"doc.bin.rsrc", kOwnTable}});
    EXPECT_NE(r.out, "TEA, SALT\n");
    EXPECT_EQ(r.status, 0);
}

// A file without a type whose data fork is empty and whose resource fork
// is not has nothing to show, and says so. An empty document of a type
// stays an empty document, and an empty bare file what it was.
TEST(NoType, OnlyAResourceFork)
{
    const std::string none(4, '\0');
    for (const Form &f : kForms) {
        SCOPED_TRACE(f.what);
        std::vector<fx::Placed> files = f.files(none, "", kOwnTable);
        fx::Run r = RunOn(files);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  files[0].path +
                      ": no data fork to show (only a resource fork).\n");
        EXPECT_EQ(r.status, 2);
        // With nothing in either fork: as an empty bare file.
        files = f.files(none, "", "");
        fx::expect_same(AsDoc(RunOn(files), files[0].path),
                        RunOn({{"doc", ""}}));
    }
    fx::Run r = RunOn({{"doc", ""}, {"doc.rsrc", kOwnTable}});
    EXPECT_EQ(r.err, "doc: no data fork to show (only a resource fork).\n");
    EXPECT_EQ(r.status, 2);
    for (const char *type : {"TEXT", "ttro", "WORD"}) {
        SCOPED_TRACE(type);
        fx::expect_same(
            RunOn({{"doc.hqx", fx::binhex(type, "", kOwnTable)}}),
            RunOn({{"doc.hqx", fx::macbinary(type, "", kOwnTable)}}));
    }
    EXPECT_EQ(RunOn({{"doc.hqx", fx::binhex("TEXT", "", kOwnTable)}}).status,
              0);
}

// A MacBinary II header whose CRC is right is a MacBinary header even
// without a type; one whose CRC or version is wrong is taken as before,
// for a bare data fork from offset 0.
TEST(NoType, MacBinaryIIHeaderWithoutAType)
{
    const fx::Bytes text = "Hello world\r";
    const fx::Bytes good = fx::macbinary2(Info(std::string(4, '\0')), text);
    fx::Run want = RunOn({{"doc.hqx", fx::binhex(std::string(4, '\0'), text)}});
    EXPECT_EQ(want.out, "Hello world\n");
    fx::expect_same(AsDoc(RunOn({{"doc.bin", good}}), "doc.bin"),
                    AsDoc(want, "doc.hqx"));
    // The header with byte at set to v, and its CRC made right again.
    auto with = [&](std::size_t at, int v) {
        fx::Bytes b = fx::put(good, at, fx::bytes({v}));
        return fx::put(b, 124, fx::be16(fx::crc16_xmodem(b.substr(0, 124))));
    };
    // MacBinary III writes 130 at 122.
    fx::expect_same(RunOn({{"doc.bin", with(122, 130)}}),
                    RunOn({{"doc.bin", good}}));

    struct Case {
        const char *what;
        fx::Bytes file;
    };
    const Case bare[] = {
        {"CRC wrong", fx::put(good, 125, fx::bytes({good[125] ^ 1}))},
        {"written by version 128", with(122, 128)},
        {"needs version 128", with(123, 128)},
        {"MacBinary I",
         fx::macbinary_header(std::string(4, '\0'), 12, 0, "????", "doc") +
             fx::pad(text, 128)},
    };
    // Taken from offset 0, the header's name length and first letter are
    // the format version: 3 and "d".
    for (const Case &c : bare) {
        SCOPED_TRACE(c.what);
        fx::Run r = RunOn({{"doc.bin", c.file}});
        EXPECT_EQ(r.out.substr(0, 3), "doc");
        EXPECT_EQ(r.err, "doc.bin: macwrite format too old (2.2)\n");
        EXPECT_EQ(r.status, 0);
    }
}

} // namespace
