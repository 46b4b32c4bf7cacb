// The client-side packet codec of velkor-load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tools/load/proto.h"
#include "../../tools/load/text_coding.h"

namespace velkor::load {
namespace {

// Holds the load tool's wire helpers to their byte-level contract. AppendPacket and EncodePacket
// turn a code and a payload into bytes, PacketReader collects bytes until Next can hand a packet
// back, and SplitArgs or NextArg cut text into arguments. TextCoding is tested on its own, as a
// conversion between UTF-8 and the bytes on the wire.
TEST(LoadFraming, HeaderIsLittleEndianLengthThenCode) {
  const std::string p = EncodePacket(870, "abc");
  ASSERT_EQ(p.size(), 7u);
  EXPECT_EQ(static_cast<unsigned char>(p[0]), 3);
  EXPECT_EQ(static_cast<unsigned char>(p[1]), 0);
  // 870 is 0x366, so the low byte is 0x66 and the high byte 0x03.
  EXPECT_EQ(static_cast<unsigned char>(p[2]), 870 & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(p[3]), 870 >> 8);
  EXPECT_EQ(p.substr(4), "abc");
  // A length of 3 leaves its high byte zero; 8188 is 0x1FFC and fills both bytes, 0xFC first.
  const std::string big = EncodePacket(2, std::string(8188, 'x'));
  EXPECT_EQ(static_cast<unsigned char>(big[0]), 8188 & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(big[1]), 8188 >> 8);
}

TEST(LoadFraming, ReaderCutsPacketsWhateverTheReadBoundaries) {
  std::string stream;
  AppendPacket(stream, 201, "\"C:\\a b.mp3\" x");
  AppendPacket(stream, 202, "");
  AppendPacket(stream, 403, std::string(70000 % 65536, 'y'));
  // Every split point, including one byte at a time.
  for (size_t step : {size_t{1}, size_t{3}, size_t{4}, size_t{5}, stream.size()}) {
    SCOPED_TRACE(step);
    PacketReader reader;
    std::vector<Packet> got;
    for (size_t i = 0; i < stream.size(); i += step) {
      // One call can complete several packets, all three when step is the whole stream, so Next is
      // called until it returns false.
      reader.Append(stream.data() + i, std::min(step, stream.size() - i));
      Packet p;
      while (reader.Next(p)) got.push_back(p);
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, 201);
    EXPECT_EQ(got[0].payload, "\"C:\\a b.mp3\" x");
    EXPECT_EQ(got[1].code, 202);
    EXPECT_EQ(got[1].payload, "");
    EXPECT_EQ(got[2].code, 403);
    EXPECT_EQ(got[2].payload.size(), 70000u % 65536);
    EXPECT_EQ(reader.Buffered(), 0u);
  }
}

TEST(LoadFraming, ReaderKeepsAnUnfinishedPacket) {
  PacketReader reader;
  const std::string p = EncodePacket(3, "anon@x");
  // The packet has 10 bytes: the first 3 do not even fill the header, the next 6 leave out the
  // last payload byte, and the final one completes it.
  reader.Append(p.data(), 3);
  Packet out;
  EXPECT_FALSE(reader.Next(out));
  reader.Append(p.data() + 3, p.size() - 4);
  EXPECT_FALSE(reader.Next(out));
  reader.Append(p.data() + p.size() - 1, 1);
  ASSERT_TRUE(reader.Next(out));
  EXPECT_EQ(out.payload, "anon@x");
}

TEST(LoadArgs, SplitsQuotedAndPlainArguments) {
  struct Case {
    std::string text;
    std::vector<std::string> args;
  };
  // In the last case the quote before hi is followed by a letter and stays, while the one after hi
  // is followed by a blank and closes.
  const std::vector<Case> cases = {
      {"", {}},
      {"nick", {"nick"}},
      {"\"C:\\My Music\\a b.mp3\" 000 3000000 128", {"C:\\My Music\\a b.mp3", "000", "3000000", "128"}},
      {"#chan nick hello there", {"#chan", "nick", "hello", "there"}},
      // A quote inside a word is an ordinary character; an unterminated quote runs to the end.
      {"a\"b \"open ended", {"a\"b", "open ended"}},
      // A quote followed by a blank closes a quoted argument, wherever it stands.
      {"\"say \"hi\" now\" x", {"say \"hi", "now\"", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = SplitArgs(c.text);
    ASSERT_EQ(got.size(), c.args.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.args[i]);
  }
}

TEST(LoadArgs, NextArgLeavesTheRestVerbatim) {
  std::string_view rest = "#room someone L12 three  spaced words";
  // NextArg moves the view itself past the argument and its blank, so the double blank further on
  // survives.
  EXPECT_EQ(NextArg(rest), "#room");
  EXPECT_EQ(NextArg(rest), "someone");
  EXPECT_EQ(rest, "L12 three  spaced words");
}

TEST(LoadTextCoding, Cp932ConvertsBothWaysAndUtf8TouchesNothing) {
  TextCoding utf8("utf-8");
  ASSERT_TRUE(utf8.valid());
  EXPECT_FALSE(utf8.converts());
  EXPECT_EQ(utf8.ToWire("カドリモ \x82"), "カドリモ \x82");

  TextCoding cp932("cp932");
  ASSERT_TRUE(cp932.valid());
  const std::string wire = "FILENAME CONTAINS \"\x83\x4A\x83\x68\" \x89\xB9\x8A\x79";  // カド 音楽
  EXPECT_EQ(cp932.ToWire("FILENAME CONTAINS \"カド\" 音楽"), wire);
  EXPECT_EQ(cp932.FromWire(wire), "FILENAME CONTAINS \"カド\" 音楽");
  EXPECT_EQ(cp932.FromWire("plain ascii"), "plain ascii");
  // What a server sends beyond the code page is a question mark each.
  EXPECT_EQ(cp932.FromWire("a\xFD\x82"), "a??");
  // Long texts grow the buffer.
  std::string many;
  // Each character takes three bytes in UTF-8 and two in cp932, so 15000 bytes become 10000 and
  // grow back.
  for (int i = 0; i < 5000; ++i) many += "音";
  EXPECT_EQ(cp932.FromWire(cp932.ToWire(many)), many);

  EXPECT_FALSE(TextCoding("sjis").valid());
}

}  // namespace
}  // namespace velkor::load
