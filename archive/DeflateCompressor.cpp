/*
 * Compresses in one pass over a sliding 64 KB window. Run finds repeats through hash chains, holds
 * a match back by one byte in case the next position gives a longer one, and passes literals and
 * matches to Tally. Tally buffers the symbols and counts their frequencies until the block should
 * end; FlushBlock then builds the Huffman trees, compares sizes and writes a stored, fixed or
 * dynamic block. Start has to come before Compress, because it loads the window and primes the
 * hash. The first failure text is kept and returned by Error.
 */
#include "archive/DeflateCompressor.h"

#include <algorithm>
#include <cstring>

namespace lumvel {

namespace {

// FillWindow slides the window by this much. As a power of two it also lets kWMask turn a position
// into a chain slot.
constexpr int kWSize = 32768;
constexpr int kWMask = kWSize - 1;
constexpr int kWindowSize = 2 * kWSize;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
// With this many bytes ahead, a match of full length and the strings inserted within it stay
// inside real input.
constexpr int kMinLookahead = kMaxMatch + kMinMatch + 1;  // 262
// A slide waits for position 65274 = 32768 + 32506, so after it every byte within this distance is
// still in the window.
constexpr int kMaxDist = kWSize - kMinLookahead;          // 32506
// A three-byte match farther back than this is dropped, since its distance bits tend to cost more
// than three literals.
constexpr int kTooFar = 4096;
// Reads past the look-ahead while matching stay inside the allocation; the
// bytes there are stale and every match is cut to the look-ahead.
constexpr int kWindowSlack = kMaxMatch + 16;

constexpr int kHashBits = 15;
constexpr int kHashSize = 1 << kHashBits;
constexpr unsigned kHashMask = kHashSize - 1;
// Three shifts of 5 fill the 15 hash bits, so only the last three bytes, one minimum match, affect
// the hash.
constexpr int kHashShift = 5;

constexpr int kLitBufSize = 0x8000;
constexpr int kDistBufSize = 0x8000;
constexpr int kOutBufSize = 16384;

constexpr int kMaxBits = 15;
// Code lengths of the code-length tree have to fit the three-bit fields written by SendAllTrees.
constexpr int kMaxBlBits = 7;
constexpr int kLengthCodes = 29;
constexpr int kLiterals = 256;
constexpr int kEndBlock = 256;
constexpr int kLCodes = kLiterals + 1 + kLengthCodes;  // 286
constexpr int kDCodes = 30;
constexpr int kBlCodes = 19;
// A tree over n symbols has at most 2n - 1 nodes, and slot 0 of the heap stays free.
constexpr int kHeapSize = 2 * kLCodes + 1;
constexpr int kRep3To6 = 16;
constexpr int kRepZero3To10 = 17;
constexpr int kRepZero11To138 = 18;

constexpr int kStoredBlock = 0;
constexpr int kFixedBlock = 1;
constexpr int kDynamicBlock = 2;

// Indexed by length code. Length 20 is stored as 17, falls in code 12 (16 to 19) and sends 1 in
// two extra bits.
constexpr int kExtraLengthBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kExtraDistBits[kDCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int kExtraBlBits[kBlCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// Lengths that are seldom used come last, so that a tail of zeros can be left off the block
// header.
constexpr uint8_t kBlOrder[kBlCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

struct LevelParameters {
  uint16_t goodLength;  // reduce the chain search above this previous length
  uint16_t lazyLimit;   // do not look for a better match above this length
  uint16_t niceLength;  // stop the search at this length
  uint16_t chainLimit;  // candidates examined per search
};

// Indexed by the level itself, so row 1 belongs to level 1.
constexpr LevelParameters kLevels[9] = {{0, 0, 0, 0},      {4, 4, 8, 4},      {4, 5, 16, 8},
                                        {4, 6, 32, 32},    {4, 4, 16, 16},    {8, 16, 32, 32},
                                        {8, 16, 128, 128}, {8, 32, 128, 256}, {32, 128, 258, 1024}};

// A Huffman tree node: frequency or code, parent or code length.
struct TreeNode {
  // A frequency while the tree is built; GenerateCodes then overwrites it with the code, already
  // bit-reversed for SendBits.
  uint16_t freqOrCode;
  // The parent's index until GenerateBitLengths replaces it with the code length.
  uint16_t dadOrLength;
};

// Gives BuildTree what differs between the literal, distance and code-length trees, so that one
// routine serves all three.
struct TreeDescription {
  TreeNode* tree;
  const TreeNode* fixedTree;  // null for the code-length tree
  const int* extraBits;
  // First symbol with extra bits; symbol n uses extraBits[n - extraBase].
  int extraBase;
  int elements;
  int maxLength;
  // Highest symbol that has a code, set by BuildTree. Inner nodes are numbered above it, which is
  // how leaves are told apart.
  int maxCode;
};

// Huffman codes are sent from their top bit, but SendBits fills from the low end, so codes are
// stored reversed: 110 with length 3 becomes 011. The length must be at least 1.
unsigned ReverseBits(unsigned code, int length) {
  unsigned result = 0;
  do {
    result |= code & 1;
    code >>= 1;
    result <<= 1;
  } while (--length > 0);
  return result >> 1;
}

}  // namespace

// All working memory of a run. Positions are indexes into the window, and everything that holds
// one is lowered together when the window slides.
struct DeflateState {
  DeflateReader reader;
  DeflateWriter writer;
  std::string error;
  bool started = false;
  bool writeFailed = false;

  LevelParameters params{};

  // Window and matching state.
  std::unique_ptr<uint8_t[]> window;
  // Newest position for each hash. 0 means none, so the string at position 0 is never offered as a
  // match.
  std::unique_ptr<uint32_t[]> head;
  // Previous position with the same hash, by position & kWMask. A slot is reused after 32768
  // positions, beyond the reach of kMaxDist.
  std::unique_ptr<uint32_t[]> chain;
  unsigned hash = 0;
  unsigned position = 0;  // strstart
  // Signed, because a slide can move the start of a long block out of the window and make this
  // negative.
  long blockStart = 0;
  // Input bytes in the window from position onward.
  unsigned lookahead = 0;
  bool endOfInput = false;
  unsigned matchStart = 0;
  // Length of the match found one byte earlier and not yet emitted; 2 stands for no match.
  unsigned prevLength = 0;
  // Working copy of the level's value, lowered near the end of the input where fewer bytes remain
  // to match.
  unsigned niceLength = 0;

  // Pending symbols.
  std::unique_ptr<uint8_t[]> litBuf;
  // Distances minus one, for matches only, so it has its own index apart from litBuf.
  std::unique_ptr<uint16_t[]> distBuf;
  // One bit per symbol, lowest first: 1 for a match, 0 for a literal.
  std::unique_ptr<uint8_t[]> flagBuf;
  unsigned lastLit = 0;
  unsigned lastDist = 0;
  unsigned lastFlags = 0;
  uint8_t flags = 0;
  uint8_t flagBit = 1;

  // Trees.
  TreeNode dynLTree[kHeapSize];
  TreeNode dynDTree[2 * kDCodes + 1];
  TreeNode blTree[2 * kBlCodes + 1];
  TreeNode fixedLTree[kLCodes + 2];
  TreeNode fixedDTree[kDCodes];
  TreeDescription lDesc{};
  TreeDescription dDesc{};
  TreeDescription blDesc{};
  uint16_t blCount[kMaxBits + 1];
  // Used from both ends: a min-heap grows from index 1, while finished nodes are stacked down from
  // the top in order of frequency.
  int heap[kHeapSize];
  int heapLen = 0;
  int heapMax = 0;
  // Subtree heights, used to break ties between equal frequencies in favour of the shallower tree.
  uint8_t depth[kHeapSize];
  uint8_t lengthCode[kMaxMatch - kMinMatch + 1];
  uint8_t distCode[512];
  int baseLength[kLengthCodes];
  int baseDist[kDCodes];
  uint64_t optLen = 0;     // bits of the block with the dynamic trees
  uint64_t staticLen = 0;  // bits of the block with the fixed trees
  // Size predicted from the trees, checked against bitsSent, which counts the bits really written.
  uint64_t compressedLen = 0;

  // Bit writer.
  uint32_t bitBuf = 0;
  int bitValid = 0;
  std::unique_ptr<uint8_t[]> outBuf;
  size_t outCount = 0;
  uint64_t bitsSent = 0;

  // The window is zeroed so that compares running past the input read defined bytes. No input is
  // read here; that waits for StartRun.
  DeflateState(DeflateReader r, DeflateWriter w) : reader(std::move(r)), writer(std::move(w)) {
    window.reset(new uint8_t[kWindowSize + kWindowSlack]());
    head.reset(new uint32_t[kHashSize]());
    chain.reset(new uint32_t[kWSize]());
    litBuf.reset(new uint8_t[kLitBufSize]());
    distBuf.reset(new uint16_t[kDistBufSize]());
    flagBuf.reset(new uint8_t[kLitBufSize / 8]());
    outBuf.reset(new uint8_t[kOutBufSize]);
    InitTables();
  }

  // Keeps the first message, since later failures are often results of it.
  void Fail(const char* text) {
    if (error.empty()) error = text;
  }

  // ---- Output ----

  void FlushOutput() {
    if (outCount == 0) return;
    // After one refusal the writer is not called again. The count is still reset, so later bytes
    // are dropped and cannot overrun the buffer.
    if (!writeFailed && !writer(outBuf.get(), outCount)) {
      writeFailed = true;
      Fail("output could not be written");
    }
    outCount = 0;
  }

  void PutByte(uint8_t b) {
    outBuf[outCount++] = b;
    if (outCount == kOutBufSize) FlushOutput();
  }

  void PutShort(unsigned w) {
    PutByte(static_cast<uint8_t>(w & 0xFF));
    PutByte(static_cast<uint8_t>((w >> 8) & 0xFF));
  }

  // Collects bits from the low end and sends 16 at a time. Fewer than 16 bits wait on entry, so
  // with at most 16 new ones the 32-bit buffer cannot overflow. The value must have no bits set
  // above its length, or they would spoil the next field.
  void SendBits(unsigned value, int length) {
    bitsSent += length;
    bitBuf |= value << bitValid;
    bitValid += length;
    if (bitValid >= 16) {
      PutShort(bitBuf & 0xFFFF);
      bitBuf >>= 16;
      bitValid -= 16;
    }
  }

  void SendCode(int c, const TreeNode* tree) { SendBits(tree[c].freqOrCode, tree[c].dadOrLength); }

  // Pads with zero bits to a byte boundary and rounds bitsSent the same way: 10 bits sent become
  // 16.
  void BitsWindup() {
    if (bitValid > 8) {
      PutShort(bitBuf & 0xFFFF);
    } else if (bitValid > 0) {
      PutByte(static_cast<uint8_t>(bitBuf));
    }
    bitBuf = 0;
    bitValid = 0;
    bitsSent = (bitsSent + 7) & ~uint64_t{7};
  }

  // A stored block's body: LEN, NLEN, then the bytes straight to the writer.
  void CopyBlock(const uint8_t* data, unsigned length) {
    BitsWindup();
    PutShort(length);
    PutShort(~length & 0xFFFF);
    bitsSent += 2 * 16;
    // The data bypasses outBuf, so the bytes already waiting there have to go out first to keep
    // the order.
    FlushOutput();
    if (length > 0 && !writeFailed && !writer(data, length)) {
      writeFailed = true;
      Fail("output could not be written");
    }
    bitsSent += uint64_t{length} << 3;
  }

  // ---- Tables and trees ----

  void InitTables() {
    int length = 0;
    int code = 0;
    for (code = 0; code < kLengthCodes - 1; code++) {
      baseLength[code] = length;
      for (int n = 0; n < (1 << kExtraLengthBits[code]); n++) {
        lengthCode[length++] = static_cast<uint8_t>(code);
      }
    }
    if (length != 256) Fail("length table has a wrong size");
    // Length 258 has its own code, overwriting the last entry of code 27.
    lengthCode[length - 1] = static_cast<uint8_t>(code);

    int dist = 0;
    for (code = 0; code < 16; code++) {
      baseDist[code] = dist;
      for (int n = 0; n < (1 << kExtraDistBits[code]); n++) {
        distCode[dist++] = static_cast<uint8_t>(code);
      }
    }
    if (dist != 256) Fail("distance table has a wrong size");
    // From here one entry covers 128 distances. 256 >> 7 is 2, so the upper half starts at
    // distCode[258]; smaller distances use the lower half.
    dist >>= 7;
    for (; code < kDCodes; code++) {
      baseDist[code] = dist << 7;
      for (int n = 0; n < (1 << (kExtraDistBits[code] - 7)); n++) {
        distCode[256 + dist++] = static_cast<uint8_t>(code);
      }
    }
    if (dist != 256) Fail("distance table has a wrong size");

    std::fill(std::begin(blCount), std::end(blCount), 0);
    int n = 0;
    while (n <= 143) fixedLTree[n++].dadOrLength = 8, blCount[8]++;
    while (n <= 255) fixedLTree[n++].dadOrLength = 9, blCount[9]++;
    while (n <= 279) fixedLTree[n++].dadOrLength = 7, blCount[7]++;
    while (n <= 287) fixedLTree[n++].dadOrLength = 8, blCount[8]++;
    // Symbols 286 and 287 are never sent but have to take part, because the code is only complete
    // with all 288 lengths.
    GenerateCodes(fixedLTree, kLCodes + 1);
    for (n = 0; n < kDCodes; n++) {
      fixedDTree[n].dadOrLength = 5;
      fixedDTree[n].freqOrCode = static_cast<uint16_t>(ReverseBits(n, 5));
    }

    lDesc = {dynLTree, fixedLTree, kExtraLengthBits, kLiterals + 1, kLCodes, kMaxBits, 0};
    dDesc = {dynDTree, fixedDTree, kExtraDistBits, 0, kDCodes, kMaxBits, 0};
    blDesc = {blTree, nullptr, kExtraBlBits, 0, kBlCodes, kMaxBlBits, 0};
    std::memset(dynLTree, 0, sizeof(dynLTree));
    std::memset(dynDTree, 0, sizeof(dynDTree));
    std::memset(blTree, 0, sizeof(blTree));
    InitBlock();
  }

  // Has to run after each block, as Tally and ScanTree add to the counts. The end-of-block symbol
  // starts at 1 because each block sends it once.
  void InitBlock() {
    for (int n = 0; n < kLCodes; n++) dynLTree[n].freqOrCode = 0;
    for (int n = 0; n < kDCodes; n++) dynDTree[n].freqOrCode = 0;
    for (int n = 0; n < kBlCodes; n++) blTree[n].freqOrCode = 0;
    dynLTree[kEndBlock].freqOrCode = 1;
    optLen = 0;
    staticLen = 0;
    lastLit = 0;
    lastDist = 0;
    lastFlags = 0;
    flags = 0;
    flagBit = 1;
  }

  // Codes from the lengths in tree[0..maxCode] and the counts in blCount.
  void GenerateCodes(TreeNode* tree, int maxCode) {
    uint16_t nextCode[kMaxBits + 1];
    unsigned code = 0;
    for (int bits = 1; bits <= kMaxBits; bits++) {
      code = (code + blCount[bits - 1]) << 1;
      nextCode[bits] = static_cast<uint16_t>(code);
    }
    // A complete code uses up all 15-bit values. For the fixed lengths the running code reaches
    // 1024 at 10 bits and doubles to 32768 at 15.
    if (code + blCount[kMaxBits] - 1 != (1u << kMaxBits) - 1) Fail("inconsistent code lengths");
    for (int n = 0; n <= maxCode; n++) {
      int len = tree[n].dadOrLength;
      if (len == 0) continue;
      if (len > kMaxBits) {
        Fail("code length out of range");
        continue;
      }
      tree[n].freqOrCode = static_cast<uint16_t>(ReverseBits(nextCode[len]++, len));
    }
  }

  bool Smaller(const TreeNode* tree, int n, int m) const {
    return tree[n].freqOrCode < tree[m].freqOrCode ||
           (tree[n].freqOrCode == tree[m].freqOrCode && depth[n] <= depth[m]);
  }

  // Sifts the node at k down until neither child is smaller. Both subtrees must already be heaps.
  void DownHeap(const TreeNode* tree, int k) {
    int v = heap[k];
    int j = k << 1;
    while (j <= heapLen) {
      if (j < heapLen && Smaller(tree, heap[j + 1], heap[j])) j++;
      if (Smaller(tree, v, heap[j])) break;
      heap[k] = heap[j];
      k = j;
      j <<= 1;
    }
    heap[k] = v;
  }

  // Optimal lengths limited to desc.maxLength; adds the block's bits to
  // optLen and staticLen.
  void GenerateBitLengths(TreeDescription& desc) {
    TreeNode* tree = desc.tree;
    const TreeNode* fixed = desc.fixedTree;
    int overflow = 0;
    for (int bits = 0; bits <= kMaxBits; bits++) blCount[bits] = 0;
    tree[heap[heapMax]].dadOrLength = 0;  // root
    // Goes from the root down, so a parent's entry already holds its length when a child reads it.
    int h = heapMax + 1;
    for (; h < kHeapSize; h++) {
      int n = heap[h];
      int bits = tree[tree[n].dadOrLength].dadOrLength + 1;
      // Inner nodes are counted here too, since their children also end up too deep.
      if (bits > desc.maxLength) bits = desc.maxLength, overflow++;
      tree[n].dadOrLength = static_cast<uint16_t>(bits);
      if (n > desc.maxCode) continue;  // not a leaf
      blCount[bits]++;
      int xbits = n >= desc.extraBase ? desc.extraBits[n - desc.extraBase] : 0;
      uint64_t f = tree[n].freqOrCode;
      optLen += f * static_cast<uint64_t>(bits + xbits);
      if (fixed) staticLen += f * static_cast<uint64_t>(fixed[n].dadOrLength + xbits);
    }
    if (overflow == 0) return;

    // Move overflowing leaves up: take a leaf at the deepest level with room
    // and give it two children.
    do {
      // Each round makes room for two overflowing nodes: with a limit of 7 and a free leaf at
      // length 5, that leaf moves to 6 beside one overflowing leaf, and the count at 7 drops by
      // one.
      int bits = desc.maxLength - 1;
      while (blCount[bits] == 0) bits--;
      blCount[bits]--;
      blCount[bits + 1] += 2;
      blCount[desc.maxLength]--;
      overflow -= 2;
    } while (overflow > 0);

    // The counts are right now but the symbols still have old lengths. Walking back from the
    // rarest leaf hands out the longest lengths first.
    for (int bits = desc.maxLength; bits != 0; bits--) {
      int n = blCount[bits];
      while (n != 0) {
        int m = heap[--h];
        if (m > desc.maxCode) continue;
        if (tree[m].dadOrLength != bits) {
          // An unsigned difference may wrap when a length shrinks, but the sum modulo 2^64 comes
          // out right.
          optLen += (static_cast<uint64_t>(bits) - tree[m].dadOrLength) * tree[m].freqOrCode;
          tree[m].dadOrLength = static_cast<uint16_t>(bits);
        }
        n--;
      }
    }
  }

  // Repeatedly joins the two rarest nodes, then derives lengths and codes. Frequencies are
  // overwritten by codes, so a tree can be built once per block.
  void BuildTree(TreeDescription& desc) {
    TreeNode* tree = desc.tree;
    const TreeNode* fixed = desc.fixedTree;
    int elements = desc.elements;
    int maxCode = -1;
    heapLen = 0;
    heapMax = kHeapSize;
    for (int n = 0; n < elements; n++) {
      if (tree[n].freqOrCode != 0) {
        heap[++heapLen] = maxCode = n;
        depth[n] = 0;
      } else {
        tree[n].dadOrLength = 0;
      }
    }
    // At least two codes, so that every used symbol gets at least one bit.
    while (heapLen < 2) {
      // Picks a symbol not yet in the heap: if only code 1 is used, code 2 is added; if only code
      // 5, code 0.
      int node = heap[++heapLen] = maxCode < 2 ? ++maxCode : 0;
      tree[node].freqOrCode = 1;
      depth[node] = 0;
      // Takes back the one bit that the added symbol will cost, because it is never sent. The
      // total may wrap below zero until GenerateBitLengths adds the bit again.
      optLen--;
      if (fixed) staticLen -= fixed[node].dadOrLength;
    }
    desc.maxCode = maxCode;
    for (int n = heapLen / 2; n >= 1; n--) DownHeap(tree, n);

    int node = elements;
    do {
      int n = heap[1];
      heap[1] = heap[heapLen--];
      DownHeap(tree, 1);
      int m = heap[1];
      heap[--heapMax] = n;
      heap[--heapMax] = m;
      tree[node].freqOrCode = static_cast<uint16_t>(tree[n].freqOrCode + tree[m].freqOrCode);
      depth[node] = static_cast<uint8_t>(std::max(depth[n], depth[m]) + 1);
      tree[n].dadOrLength = tree[m].dadOrLength = static_cast<uint16_t>(node);
      // The new node goes back in place of the second one taken, so each round shrinks the heap by
      // one.
      heap[1] = node++;
      DownHeap(tree, 1);
    } while (heapLen >= 2);
    heap[--heapMax] = heap[1];

    GenerateBitLengths(desc);
    GenerateCodes(tree, maxCode);
  }

  // Counts the run-length coding of a tree's lengths into the code-length
  // tree's frequencies.
  void ScanTree(TreeNode* tree, int maxCode) {
    int prevLen = -1;
    int nextLen = tree[0].dadOrLength;
    int count = 0;
    // A new length is sent once and then repeated 3 to 6 times, hence runs of 4 to 7. A run of
    // zeros needs no leading code and reaches 138.
    int maxCount = 7;
    int minCount = 4;
    if (nextLen == 0) maxCount = 138, minCount = 3;
    // Differs from any real length, so the last run ends at maxCode. SendTree relies on it still
    // being there.
    tree[maxCode + 1].dadOrLength = 0xFFFF;  // guard
    for (int n = 0; n <= maxCode; n++) {
      int curLen = nextLen;
      nextLen = tree[n + 1].dadOrLength;
      if (++count < maxCount && curLen == nextLen) continue;
      if (count < minCount) {
        blTree[curLen].freqOrCode = static_cast<uint16_t>(blTree[curLen].freqOrCode + count);
      } else if (curLen != 0) {
        if (curLen != prevLen) blTree[curLen].freqOrCode++;
        blTree[kRep3To6].freqOrCode++;
      } else if (count <= 10) {
        blTree[kRepZero3To10].freqOrCode++;
      } else {
        blTree[kRepZero11To138].freqOrCode++;
      }
      count = 0;
      prevLen = curLen;
      if (nextLen == 0) {
        maxCount = 138, minCount = 3;
      } else if (curLen == nextLen) {
        // The length has just been sent, so the repeat code can follow directly, for 3 to 6 more.
        maxCount = 6, minCount = 3;
      } else {
        maxCount = 7, minCount = 4;
      }
    }
  }

  // Has to split runs exactly as ScanTree did, or it would send symbols that were given no code.
  // Six lengths of 5 at the start go out as 5 and then a repeat with extra value 2, for five more;
  // 200 zeros go out as 138 and 62.
  void SendTree(const TreeNode* tree, int maxCode) {
    int prevLen = -1;
    int nextLen = tree[0].dadOrLength;
    int count = 0;
    int maxCount = 7;
    int minCount = 4;
    if (nextLen == 0) maxCount = 138, minCount = 3;
    for (int n = 0; n <= maxCode; n++) {
      int curLen = nextLen;
      nextLen = tree[n + 1].dadOrLength;
      if (++count < maxCount && curLen == nextLen) continue;
      if (count < minCount) {
        do SendCode(curLen, blTree);
        while (--count != 0);
      } else if (curLen != 0) {
        if (curLen != prevLen) {
          SendCode(curLen, blTree);
          count--;
        }
        SendCode(kRep3To6, blTree);
        SendBits(count - 3, 2);
      } else if (count <= 10) {
        SendCode(kRepZero3To10, blTree);
        SendBits(count - 3, 3);
      } else {
        SendCode(kRepZero11To138, blTree);
        SendBits(count - 11, 7);
      }
      count = 0;
      prevLen = curLen;
      if (nextLen == 0) {
        maxCount = 138, minCount = 3;
      } else if (curLen == nextLen) {
        maxCount = 6, minCount = 3;
      } else {
        maxCount = 7, minCount = 4;
      }
    }
  }

  // Builds the code-length tree; returns the index in kBlOrder of the last
  // length code to send (at least 3, so that 4 are sent).
  int BuildBlTree() {
    // Both trees need their final lengths before this, and the counts of both go into one shared
    // code-length tree.
    ScanTree(dynLTree, lDesc.maxCode);
    ScanTree(dynDTree, dDesc.maxCode);
    BuildTree(blDesc);
    int maxIndex = kBlCodes - 1;
    for (; maxIndex >= 3; maxIndex--) {
      if (blTree[kBlOrder[maxIndex]].dadOrLength != 0) break;
    }
    // Three bits for each length sent, plus the three count fields of 5, 5 and 4 bits.
    optLen += 3 * (static_cast<uint64_t>(maxIndex) + 1) + 5 + 5 + 4;
    return maxIndex;
  }

  void SendAllTrees(int lCodes, int dCodes, int blCodes) {
    // The counts are sent less their minimum. The end-of-block symbol always has a code, so lCodes
    // is at least 257.
    SendBits(lCodes - 257, 5);
    SendBits(dCodes - 1, 5);
    SendBits(blCodes - 4, 4);
    for (int rank = 0; rank < blCodes; rank++) SendBits(blTree[kBlOrder[rank]].dadOrLength, 3);
    SendTree(dynLTree, lCodes - 1);
    SendTree(dynDTree, dCodes - 1);
  }

  // Takes the distance minus one. Distance 300 comes in as 299, 299 >> 7 is 2, and entry 258 gives
  // code 16, with base 256 and 43 left for the extra bits.
  unsigned DistanceCode(unsigned dist) const {
    return dist < 256 ? distCode[dist] : distCode[256 + (dist >> 7)];
  }

  // Replays the buffered symbols in the order Tally stored them, using the flag bits to tell a
  // literal from a length. The trees must cover each of these symbols.
  void CompressBlock(const TreeNode* lTree, const TreeNode* dTree) {
    unsigned lx = 0, dx = 0, fx = 0;
    unsigned flag = 0;
    while (lx < lastLit) {
      if ((lx & 7) == 0) flag = flagBuf[fx++];
      unsigned lc = litBuf[lx++];
      if ((flag & 1) == 0) {
        SendCode(lc, lTree);
      } else {
        unsigned code = lengthCode[lc];
        SendCode(code + kLiterals + 1, lTree);
        int extra = kExtraLengthBits[code];
        if (extra != 0) SendBits(lc - baseLength[code], extra);
        unsigned dist = distBuf[dx++];
        code = DistanceCode(dist);
        if (code >= kDCodes) {
          Fail("distance out of range");
          code = 0;
        }
        SendCode(code, dTree);
        extra = kExtraDistBits[code];
        if (extra != 0) SendBits(dist - baseDist[code], extra);
      }
      flag >>= 1;
    }
    SendCode(kEndBlock, lTree);
  }

  // Records one symbol; true when the block should end here.
  bool Tally(unsigned dist, unsigned lc) {
    litBuf[lastLit++] = static_cast<uint8_t>(lc);
    if (dist == 0) {
      dynLTree[lc].freqOrCode++;
    } else {
      dist--;
      if (dist >= static_cast<unsigned>(kMaxDist) || lc > kMaxMatch - kMinMatch) {
        Fail("match out of range");
      }
      dynLTree[lengthCode[lc] + kLiterals + 1].freqOrCode++;
      dynDTree[DistanceCode(dist)].freqOrCode++;
      distBuf[lastDist++] = static_cast<uint16_t>(dist);
      flags |= flagBit;
    }
    flagBit = static_cast<uint8_t>(flagBit << 1);
    if ((lastLit & 7) == 0) {
      flagBuf[lastFlags++] = flags;
      flags = 0;
      flagBit = 1;
    }
    // Checked once every 4096 symbols. The estimate charges 8 bits per symbol, plus 5 and the
    // extra bits per distance, and ends the block if that is under half the input.
    if ((lastLit & 0xFFF) == 0) {
      // End the block early when it is mostly literals and already
      // compresses well.
      uint64_t outLength = static_cast<uint64_t>(lastLit) * 8;
      uint64_t inLength = static_cast<uint64_t>(static_cast<long>(position) - blockStart);
      for (int dcode = 0; dcode < kDCodes; dcode++) {
        outLength +=
            static_cast<uint64_t>(dynDTree[dcode].freqOrCode) * (5 + kExtraDistBits[dcode]);
      }
      outLength >>= 3;
      if (lastDist < lastLit / 2 && outLength < inLength / 2) return true;
    }
    // Stops one short of the literal buffer's size, which leaves the last flag byte free for
    // FlushBlock.
    return lastLit == kLitBufSize - 1 || lastDist == kDistBufSize;
  }

  // Ends the current block with the best of the three block types.
  void FlushBlock(bool last) {
    // Saves the flags of an unfinished group of eight, which Tally has not stored yet.
    flagBuf[lastFlags] = flags;
    const uint8_t* data = blockStart >= 0 ? window.get() + blockStart : nullptr;
    uint64_t storedLen = static_cast<uint64_t>(static_cast<long>(position) - blockStart);

    // The order matters: BuildBlTree reads the lengths of the first two trees, and all three add
    // to optLen.
    BuildTree(lDesc);
    BuildTree(dDesc);
    int maxBlIndex = BuildBlTree();

    // Adds the 3 header bits and rounds up to bytes. On a tie the fixed trees win, as they need no
    // header tables.
    uint64_t optLenBytes = (optLen + 3 + 7) >> 3;
    uint64_t staticLenBytes = (staticLen + 3 + 7) >> 3;
    if (staticLenBytes <= optLenBytes) optLenBytes = staticLenBytes;

    // Stored needs the whole block still in the window and a length that fits 16 bits; the 4 bytes
    // are LEN and NLEN.
    if (data != nullptr && storedLen + 4 <= optLenBytes && storedLen <= 0xFFFF) {
      SendBits((kStoredBlock << 1) + (last ? 1 : 0), 3);
      compressedLen = (compressedLen + 3 + 7) & ~uint64_t{7};
      compressedLen += (storedLen + 4) << 3;
      CopyBlock(data, static_cast<unsigned>(storedLen));
    } else if (staticLenBytes == optLenBytes) {
      SendBits((kFixedBlock << 1) + (last ? 1 : 0), 3);
      CompressBlock(fixedLTree, fixedDTree);
      compressedLen += 3 + staticLen;
    } else {
      SendBits((kDynamicBlock << 1) + (last ? 1 : 0), 3);
      SendAllTrees(lDesc.maxCode + 1, dDesc.maxCode + 1, maxBlIndex + 1);
      CompressBlock(dynLTree, dynDTree);
      compressedLen += 3 + optLen;
    }
    if (compressedLen != bitsSent) Fail("compressed size does not match the bits written");
    InitBlock();
    if (last) {
      BitsWindup();
      // Makes the final shift by 3 round up. Empty input gives 3 + 7 = 10 bits, then 17, so 2
      // bytes.
      compressedLen += 7;
      FlushOutput();
    }
  }

  // ---- Window and matching ----

  size_t ReadInput(uint8_t* buffer, size_t capacity) {
    if (capacity == 0) return 0;
    size_t n = reader(buffer, capacity);
    // Guards the look-ahead count against a reader that reports more than it was offered.
    return std::min(n, capacity);
  }

  void UpdateHash(uint8_t byte) { hash = ((hash << kHashShift) ^ byte) & kHashMask; }

  // Inserts the string at `pos` and returns the previous head of its chain.
  unsigned InsertString(unsigned pos) {
    UpdateHash(window[pos + kMinMatch - 1]);
    unsigned previous = head[hash];
    chain[pos & kWMask] = previous;
    head[hash] = pos;
    return previous;
  }

  // Adds input behind the look-ahead, sliding first when position is near the end. Without a slide
  // at least 2 bytes are free when Run calls it, so a result of 0 really means the end of the
  // input.
  void FillWindow() {
    unsigned more = kWindowSize - lookahead - position;
    if (position >= static_cast<unsigned>(kWSize + kMaxDist)) {
      std::memcpy(window.get(), window.get() + kWSize, kWSize);
      matchStart = matchStart >= static_cast<unsigned>(kWSize) ? matchStart - kWSize : 0;
      position -= kWSize;
      blockStart -= kWSize;
      for (int n = 0; n < kHashSize; n++) {
        uint32_t m = head[n];
        // Positions that fall out of the window become 0, which ends the chain.
        head[n] = m >= static_cast<uint32_t>(kWSize) ? m - kWSize : 0;
      }
      for (int n = 0; n < kWSize; n++) {
        uint32_t m = chain[n];
        chain[n] = m >= static_cast<uint32_t>(kWSize) ? m - kWSize : 0;
      }
      more += kWSize;
    }
    size_t n = ReadInput(window.get() + position + lookahead, more);
    if (n == 0) {
      endOfInput = true;
    } else {
      lookahead += static_cast<unsigned>(n);
    }
  }

  // Walks the chain from the newest candidate and returns the longest length, setting matchStart
  // only if it beats prevLength. The result may run past the look-ahead, so the caller cuts it.
  unsigned LongestMatch(unsigned curMatch) {
    unsigned chainLength = params.chainLimit;
    const uint8_t* base = window.get();
    const uint8_t* scan = base + position;
    unsigned bestLen = prevLength;
    const unsigned limit = position > static_cast<unsigned>(kMaxDist) ? position - kMaxDist : 0;
    // A good match is already in hand, so a quarter of the search is enough. The limits of levels
    // 1 to 8 leave at least 1, which keeps the countdown from wrapping.
    if (prevLength >= params.goodLength) chainLength >>= 2;
    uint16_t scanStart;
    uint16_t scanEnd;
    std::memcpy(&scanStart, scan, 2);
    std::memcpy(&scanEnd, scan + bestLen - 1, 2);
    const unsigned nice = niceLength;

    do {
      const uint8_t* match = base + curMatch;
      uint16_t matchEnd;
      uint16_t matchStartBytes;
      std::memcpy(&matchEnd, match + bestLen - 1, 2);
      // A longer match has to agree at bytes bestLen - 1 and bestLen, so most candidates fail here
      // cheaply. In this loop, continue still moves on to the next candidate.
      if (matchEnd != scanEnd) continue;
      std::memcpy(&matchStartBytes, match, 2);
      if (matchStartBytes != scanStart) continue;

      // Compare eight bytes at a time from the third byte on.
      unsigned len = 2;
      while (len < static_cast<unsigned>(kMaxMatch)) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, scan + len, 8);
        std::memcpy(&b, match + len, 8);
        uint64_t diff = a ^ b;
        if (diff != 0) {
          // The lowest set bit lies in the first byte that differs, given little-endian order: 16
          // trailing zeros mean 2 more equal bytes. The count is undefined for 0, hence the test
          // above.
          len += static_cast<unsigned>(__builtin_ctzll(diff)) >> 3;
          break;
        }
        len += 8;
      }
      if (len > static_cast<unsigned>(kMaxMatch)) len = kMaxMatch;

      if (len > bestLen) {
        matchStart = curMatch;
        bestLen = len;
        if (len >= nice) break;
        std::memcpy(&scanEnd, scan + bestLen - 1, 2);
      }
    } while ((curMatch = chain[curMatch & kWMask]) > limit && --chainLength != 0);
    return bestLen;
  }

  // Clearing head is enough to forget old strings, since chains are entered only through it. A
  // reader may deliver small pieces, so filling goes on until a full look-ahead is present or the
  // input ends.
  void StartRun(int level) {
    params = kLevels[level];
    niceLength = params.niceLength;
    std::fill(head.get(), head.get() + kHashSize, 0);
    size_t n = ReadInput(window.get(), kWindowSize);
    if (n == 0) {
      endOfInput = true;
      lookahead = 0;
    } else {
      lookahead = static_cast<unsigned>(n);
    }
    while (lookahead < static_cast<unsigned>(kMinLookahead) && !endOfInput) FillWindow();
    hash = 0;
    // Primes the hash with two bytes; the first InsertString adds the third.
    for (int j = 0; j < kMinMatch - 1; j++) UpdateHash(window[j]);
  }

  // At each step a match found here competes with the one from the byte before. If 4 was found
  // before and 6 now, the earlier byte goes out as a literal and 6 is held; if 4 is found again,
  // the earlier match is sent.
  uint64_t Run() {
    unsigned matchLength = kMinMatch - 1;
    bool matchAvailable = false;
    prevLength = kMinMatch - 1;

    while (lookahead != 0 && !writeFailed) {
      unsigned hashHead = 0;
      if (lookahead >= static_cast<unsigned>(kMinMatch)) hashHead = InsertString(position);
      prevLength = matchLength;
      unsigned prevMatch = matchStart;
      matchLength = kMinMatch - 1;

      // At or above lazyLimit the held match is accepted without another search.
      if (hashHead != 0 && prevLength < params.lazyLimit &&
          position - hashHead <= static_cast<unsigned>(kMaxDist)) {
        // Stops the search once a match reaches the end of the input, as none can be longer.
        if (niceLength > lookahead) niceLength = lookahead;
        matchLength = LongestMatch(hashHead);
        if (matchLength > lookahead) matchLength = lookahead;
        if (matchLength == static_cast<unsigned>(kMinMatch) && position - matchStart > kTooFar) {
          matchLength = kMinMatch - 1;
        }
      }

      if (prevLength >= static_cast<unsigned>(kMinMatch) && matchLength <= prevLength) {
        // The held match began one byte back, hence position - 1.
        bool flush = Tally(position - 1 - prevMatch, prevLength - kMinMatch);
        // Insert the strings of the match, except its first two, whose
        // three bytes are all input.
        unsigned maxInsert = position + lookahead - kMinMatch;
        // One byte of the match was already taken from the look-ahead when it was held. A match of
        // 5 removes 4 more and inserts up to 3 strings.
        lookahead -= prevLength - 1;
        prevLength -= 2;
        do {
          if (++position <= maxInsert) InsertString(position);
        } while (--prevLength != 0);
        matchAvailable = false;
        matchLength = kMinMatch - 1;
        position++;
        if (flush) {
          FlushBlock(false);
          blockStart = position;
        }
      } else if (matchAvailable) {
        // The byte before position gave no match worth taking, so it goes out as a literal.
        if (Tally(0, window[position - 1])) {
          FlushBlock(false);
          blockStart = position;
        }
        position++;
        lookahead--;
      } else {
        // Nothing is pending yet, so this byte waits until the next position has been searched.
        matchAvailable = true;
        position++;
        lookahead--;
      }
      while (lookahead < static_cast<unsigned>(kMinLookahead) && !endOfInput) FillWindow();
    }
    if (writeFailed) return 0;
    // The last byte may still be waiting. The result can be ignored because the block ends next
    // anyway.
    if (matchAvailable) Tally(0, window[position - 1]);
    FlushBlock(true);
    if ((bitsSent >> 3) != (compressedLen >> 3)) {
      Fail("compressed size does not match the bits written");
    }
    return compressedLen >> 3;
  }
};

// Buffers and tables are set up here, while the reader is first called in Start.
DeflateCompressor::DeflateCompressor(DeflateReader reader, DeflateWriter writer)
    : state_(std::make_unique<DeflateState>(std::move(reader), std::move(writer))) {}

// Defined here because destroying the pointer needs the complete DeflateState.
DeflateCompressor::~DeflateCompressor() = default;

bool DeflateCompressor::Start(int level, uint16_t& flags) {
  if (level < 1 || level > 8) {
    state_->Fail("compression level out of range");
    return false;
  }
  // Only adds the bit; for other levels the caller's flags stay as they are.
  if (level == 8) flags |= kDeflateMaximumFlag;
  state_->StartRun(level);
  state_->started = true;
  return true;
}

uint64_t DeflateCompressor::Compress() {
  if (!state_->started) {
    state_->Fail("compressor not started");
    return 0;
  }
  // Cleared before the run, so a second Compress without a new Start fails instead of running on
  // used state.
  state_->started = false;
  return state_->Run();
}

// Refers to the string inside the state, so it is valid only as long as the compressor.
const std::string& DeflateCompressor::Error() const { return state_->error; }

// The output is cleared before the input is read, so the two must be different strings.
bool RawDeflate(const std::string& input, std::string& output) {
  output.clear();
  size_t offset = 0;
  DeflateCompressor compressor(
      [&](uint8_t* buffer, size_t capacity) {
        size_t n = std::min(capacity, input.size() - offset);
        std::memcpy(buffer, input.data() + offset, n);
        offset += n;
        return n;
      },
      [&](const uint8_t* data, size_t count) {
        output.append(reinterpret_cast<const char*>(data), count);
        return true;
      });
  uint16_t flags = 0;
  if (!compressor.Start(8, flags)) return false;
  uint64_t size = compressor.Compress();
  // The size check also confirms that the returned count equals the bytes the writer received.
  return compressor.Error().empty() && size == output.size();
}

}  // namespace lumvel
