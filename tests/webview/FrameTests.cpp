/*
 * Checks the web view frame protocol from both ends. Frames built with encodeFrame and joined into
 * one byte stream must come out of a FrameReader unchanged, however the stream is split. A reader
 * that meets a bad frame must refuse it and everything after it.
 */
#include "platform/webview/WebViewProtocol.h"

#include <gtest/gtest.h>

namespace tesk::test
{
using namespace tesk::webview::protocol;

TEST (WebViewFrames, ArriveWholeHoweverTheBytesAreCut)
{
    const std::string emoji = "\xf0\x9f\x98\x80\xe2\x80\xa8";
    // 3 * 65536 + 7 = 196615 bytes, so in 4096-byte pieces this payload alone spans 49 feeds.
    const std::string big (3 * 65536 + 7, 'x');
    const std::vector<Frame> sent = {
        { Kind::evaluate, 1, "1 + 2" },
        { Kind::string, 1, emoji + std::string (1, '\0') + "tail" },   // any byte, even NUL
        { Kind::undefinedValue, 2, "" },
        { Kind::json, 0xfffffffeu, big },
    };

    std::string stream;
    for (const auto& f : sent)
        stream += encodeFrame (f.kind, f.id, f.payload);

    // Piece sizes run from one byte, which splits every header, up to the whole stream in a single
    // feed; the last piece of each pass is whatever remains.
    for (const std::size_t cut : { (std::size_t) 1, (std::size_t) 5, headerBytes, (std::size_t) 4096, stream.size() })
    {
        FrameReader reader;
        std::vector<Frame> got;

        for (std::size_t at = 0; at < stream.size(); at += cut)
            ASSERT_TRUE (reader.feed (stream.data() + at, std::min (cut, stream.size() - at), got)) << cut;

        ASSERT_EQ (got.size(), sent.size()) << "pieces of " << cut;
        for (std::size_t i = 0; i < sent.size(); ++i)
        {
            EXPECT_EQ (got[i].kind, sent[i].kind) << i;
            EXPECT_EQ (got[i].id, sent[i].id) << i;
            EXPECT_TRUE (got[i].payload == sent[i].payload) << i;
        }
    }
}

TEST (WebViewFrames, ABrokenStreamStaysBroken)
{
    struct Row { const char* name; std::string bytes; };
    auto oversized = encodeFrame (Kind::string, 1, "");
    // Overwrites four header bytes of a valid empty frame with 0xff, giving what the row calls a
    // payload above the limit.
    oversized[5] = oversized[6] = oversized[7] = oversized[8] = (char) 0xff;

    const Row rows[] = {
        { "unknown kind", std::string ("Q") + std::string (8, '\0') },
        { "payload above the limit", oversized },
    };

    for (const auto& row : rows)
    {
        FrameReader reader;
        std::vector<Frame> got;
        EXPECT_FALSE (reader.feed (row.bytes.data(), row.bytes.size(), got)) << row.name;

        const auto good = encodeFrame (Kind::ready, 0, "42");
        EXPECT_FALSE (reader.feed (good.data(), good.size(), got)) << row.name;
        EXPECT_TRUE (got.empty()) << row.name;
    }
}
}
