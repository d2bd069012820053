/*
 * Reads, checks, searches and writes a ZIP central directory on top of a borrowed volume store.
 * Reading runs from the end record to the central headers and then sorts them by place in the
 * archive, so that overlaps show up between neighbours. Lookup uses a separate index of 16-bit
 * positions into the sorted headers, built on demand in one case mode at a time. OpenLocal makes
 * an entry current, and CheckDataDescriptor later works on that entry. Wire must come first, and
 * the onDisk flag in the shared info decides whether Write has anything to do.
 */
#include "archive/ZipDirectory.h"

#include <algorithm>

#include "archive/ZipError.h"
#include "archive/ZipNames.h"
#include "archive/ZipVolumeStore.h"

namespace lumvel {

namespace {

constexpr size_t kMaxHeaders = 0xFFFE;  // 0xFFFF is "not found"

}  // namespace

// Works before Wire too: with no store the error just carries an empty path.
void ZipDirectory::Damaged() const {
  ThrowZipError(kZipErrorDamaged, store_ ? store_->CurrentPath() : std::wstring());
}

// The three pointers are borrowed and must outlive their use here. The fresh info has onDisk
// false, so Write puts out an end record even for an archive without entries.
void ZipDirectory::Wire(ZipVolumeStore* store, ProgressCallbacks* callbacks,
                        ZipStringSettings* settings) {
  store_ = store;
  callbacks_ = callbacks;
  settings_ = settings;
  current_ = nullptr;
  checkMask = kCheckDataDescriptor;
  headers_.clear();
  index_.clear();
  info_ = std::make_unique<ZipDirectoryInfo>();
}

// current_ points into headers_, so both go together. With info_ gone, FindEntry reports kNotFound
// and Write does nothing, while Read creates new info.
void ZipDirectory::Release() {
  current_ = nullptr;
  headers_.clear();
  index_.clear();
  info_.reset();
}

// The header must not be null, as later code dereferences it unchecked. Growing the vector moves
// only the owning pointers, so references to existing headers stay valid. The name index is now
// stale and the directory must be written again.
void ZipDirectory::AddHeader(std::unique_ptr<ZipEntryHeader> header) {
  headers_.push_back(std::move(header));
  if (info_) {
    info_->indexBuilt = false;
    info_->onDisk = false;
  }
}

// ReadHeaders appends, so headers_ has to be empty on entry; entries read twice would fail the
// overlap check.
void ZipDirectory::Read(bool exhaustive) {
  if (!store_) return;
  if (!info_) info_ = std::make_unique<ZipDirectoryInfo>();
  ReadEndRecord();
  if (info_->totalEntries > 0 || exhaustive) ReadHeaders(exhaustive);
  SortAndCheckHeaders();
  info_->onDisk = true;
}

// Copies the values into info_ only after the checks here have passed, so a throw leaves the old
// ones in place.
void ZipDirectory::ReadEndRecord() {
  ArchiveStream& stream = store_->Stream();
  stream.SeekAbsolute(0, false);
  const int64_t position = store_->SignatureSearch(kZipEndRecordSignature, kZipEndSearchWindow);
  if (position < 0) ThrowZipError(kZipErrorNoEndRecord, store_->CurrentPath());
  stream.Seek(position + 4, kSeekBegin);
  uint8_t fixed[ZipEndRecord::kFixedSize];
  // The stream already stands behind the signature, so it is put back by hand to give ParseFixed
  // the whole fixed part.
  ZipStore32(fixed, kZipEndRecordSignature);
  store_->Read(fixed + 4, ZipEndRecord::kFixedSize - 4, true);
  ZipEndRecord end;
  if (!end.ParseFixed(fixed, sizeof(fixed))) Damaged();
  end.comment.resize(end.commentLength);
  store_->Read(end.comment.data(), end.commentLength, true);

  // Marker values alone can be genuine counts or sizes, so the archive is refused as Zip64 only if
  // a locator signature is found as well.
  if (end.HasZip64Markers()) {
    stream.Seek(position, kSeekBegin);
    if (store_->SignatureSearch(kZip64LocatorSignature, static_cast<uint64_t>(position)) >= 0) {
      ThrowZipError(kZipErrorZip64, store_->CurrentPath());
    }
  }
  store_->InitVolumes(end.thisVolume);
  // Summed in 64 bits, since two 32-bit values could wrap and slip past the next check.
  const uint64_t directoryEnd = uint64_t{end.directoryOffset} + end.directorySize;
  if (end.thisVolume == 0 && static_cast<uint64_t>(position) < directoryEnd) Damaged();
  // Data in front of the archive, such as a self-extractor stub, shifts every stored offset. With
  // the directory at 5000, 300 bytes long, and the end record found at 6300, the shift is 6300 -
  // 5300 = 1000. The check above keeps this subtraction from going below zero.
  if (store_->ArchiveOffset() == 0 && end.thisVolume == 0) {
    const uint64_t offset = static_cast<uint64_t>(position) - directoryEnd;
    if (offset > 0xFFFFFFFFu) Damaged();
    store_->SetArchiveOffset(static_cast<uint32_t>(offset));
  }
  if ((end.directorySize == 0) != (end.totalEntries == 0)) Damaged();

  info_->endRecordPosition = static_cast<uint32_t>(position);
  info_->thisVolume = end.thisVolume;
  info_->directoryVolume = end.directoryVolume;
  info_->volumeEntries = end.volumeEntries;
  info_->totalEntries = end.totalEntries;
  info_->directorySize = end.directorySize;
  info_->directoryOffset = end.directoryOffset;
  info_->comment = std::move(end.comment);
}

// Appends the header only once it has parsed completely; a failure throws and leaves headers_
// unchanged.
void ZipDirectory::ParseHeader(const uint8_t* fixed, const uint8_t* variable, size_t variableSize) {
  ZipCentralHeader record;
  if (!record.ParseFixed(fixed, ZipCentralHeader::kFixedSize)) Damaged();
  if (!record.ParseVariable(variable, variableSize)) Damaged();
  auto header = std::make_unique<ZipEntryHeader>();
  if (!header->FromCentral(record)) Damaged();
  headers_.push_back(std::move(header));
}

void ZipDirectory::ReadHeaders(bool exhaustive) {
  const ZipDirectoryInfo& info = *info_;
  store_->SwitchToVolume(info.directoryVolume);
  uint64_t start = info.directoryOffset;
  // Only the first volume can have data in front of it, so the shift is not applied to offsets on
  // later ones. OpenLocal follows the same rule.
  if (info.directoryVolume == 0) start += store_->ArchiveOffset();
  store_->Stream().Seek(static_cast<int64_t>(start), kSeekBegin);
  headers_.reserve(info.totalEntries);

  if (store_->Mode() == VolumeMode::kSingle) {
    // The directory lies before the end record (checked), so reading it in
    // one piece allocates no more than the file holds.
    if (uint64_t{info.totalEntries} * ZipCentralHeader::kFixedSize > info.directorySize) {
      Damaged();
    }
    ZipBytes directory(info.directorySize);
    store_->Read(directory.data(), info.directorySize, true);
    size_t pos = 0;
    // Parses one header at `at` and moves `at` behind it. `at` never passes the buffer's end, so
    // the unsigned subtractions cannot wrap, and the size test must stay ahead of ParseFixed.
    auto parseAt = [&](size_t& at) {
      ZipCentralHeader probe;
      if (directory.size() - at < ZipCentralHeader::kFixedSize ||
          !probe.ParseFixed(directory.data() + at, ZipCentralHeader::kFixedSize)) {
        Damaged();
      }
      const size_t variableAt = at + ZipCentralHeader::kFixedSize;
      const size_t variableSize = probe.VariableSize();
      if (directory.size() - variableAt < variableSize) Damaged();
      ParseHeader(directory.data() + at, directory.data() + variableAt, variableSize);
      at = variableAt + variableSize;
    };
    for (uint32_t i = 0; i < info.totalEntries; ++i) parseAt(pos);
    // An exhaustive read goes on past the stated count while further header signatures follow, but
    // stays within the stated directory size and the header limit.
    while (exhaustive && headers_.size() < kMaxHeaders && directory.size() - pos >= 4 &&
           ZipLoad32(directory.data() + pos) == kZipCentralHeaderSignature) {
      parseAt(pos);
    }
    return;
  }

  for (uint32_t i = 0; i < info.totalEntries; ++i) {
    uint8_t fixed[ZipCentralHeader::kFixedSize];
    store_->Read(fixed, sizeof(fixed), true);
    // Taken after the fixed part, because that read may have moved on to the next volume. The rest
    // of the header must then come from the same volume.
    const uint16_t volume = store_->CurrentVolume();
    ZipCentralHeader probe;
    if (!probe.ParseFixed(fixed, sizeof(fixed))) Damaged();
    ZipBytes variable(probe.VariableSize());
    store_->Read(variable.data(), static_cast<uint32_t>(variable.size()), true);
    if (store_->CurrentVolume() != volume) Damaged();
    ParseHeader(fixed, variable.data(), variable.size());
  }
}

void ZipDirectory::SortAndCheckHeaders() {
  if (headers_.size() > kMaxHeaders) Damaged();
  // Changes the positions of headers, so the name index has to be built after this.
  std::stable_sort(headers_.begin(), headers_.end(), [](const auto& a, const auto& b) {
    if (a->volumeStart != b->volumeStart) return a->volumeStart < b->volumeStart;
    return a->localHeaderOffset < b->localHeaderOffset;
  });
  for (size_t i = 0; i + 1 < headers_.size(); ++i) {
    const ZipEntryHeader& a = *headers_[i];
    const ZipEntryHeader& b = *headers_[i + 1];
    // The last entry on a volume may continue on the next one, so its end cannot be compared with
    // an offset there.
    if (a.volumeStart != b.volumeStart) continue;
    if (a.localHeaderOffset == b.localHeaderOffset) ThrowZipError(kZipErrorDamaged);
    // A local header and its data cannot reach into the next entry.
    if (uint64_t{a.localHeaderOffset} + ZipLocalHeader::kFixedSize + a.compressedSize >
        b.localHeaderOffset) {
      Damaged();
    }
  }
  // The last entry has no neighbour, so the start of the directory is its limit when both lie on
  // the same volume.
  if (!headers_.empty() && info_) {
    const ZipEntryHeader& last = *headers_.back();
    if (last.volumeStart == info_->directoryVolume &&
        uint64_t{last.localHeaderOffset} + ZipLocalHeader::kFixedSize + last.compressedSize >
            info_->directoryOffset) {
      Damaged();
    }
  }
}

// Needs info_. Sorts positions rather than headers, so entry numbers already handed out stay
// valid. Names that compare equal end up in no particular order.
void ZipDirectory::BuildIndex(bool caseSensitive) {
  index_.clear();
  info_->indexCaseSensitive = caseSensitive;
  info_->comparison = caseSensitive ? CompareNamesCase : CompareNamesNoCase;
  index_.reserve(headers_.size());
  for (size_t i = 0; i < headers_.size(); ++i) index_.push_back(static_cast<uint16_t>(i));
  const ZipNameComparison compare = info_->comparison;
  std::sort(index_.begin(), index_.end(), [&](uint16_t a, uint16_t b) {
    return compare(headers_[a]->name, headers_[b]->name) < 0;
  });
  info_->indexBuilt = true;
}

// Must use the comparison the index was sorted with. Returns the position in headers_, not the
// rank in the index; among equal names it is whichever the search meets first.
uint16_t ZipDirectory::SearchIndex(const std::wstring& name) const {
  int64_t low = 0;
  // Signed, so that an empty index gives -1 and the loop is skipped.
  int64_t high = static_cast<int64_t>(index_.size()) - 1;
  while (high >= low) {
    const int64_t middle = (low + high) / 2;
    const uint16_t position = index_[static_cast<size_t>(middle)];
    const int r = info_->comparison(headers_[position]->name, name);
    if (r == 0) return position;
    if (r < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return kNotFound;
}

uint16_t ZipDirectory::FindEntry(const std::wstring& name, bool caseSensitive, bool oneOff) {
  if (!info_) return kNotFound;
  std::wstring sought = name;
  ReplaceNameChar(sought, L'/', L'\\');
  // A one-off lookup builds the index for the opposite case mode, which leaves it ready for
  // ordinary lookups, and is itself answered by the scan below. A one-off case-sensitive search
  // thus leaves a case-insensitive index.
  if (!info_->indexBuilt) BuildIndex(oneOff ? !caseSensitive : caseSensitive);
  if (caseSensitive == info_->indexCaseSensitive) return SearchIndex(sought);
  if (oneOff) {
    const ZipNameComparison compare = caseSensitive ? CompareNamesCase : CompareNamesNoCase;
    for (uint16_t position : index_) {
      if (compare(headers_[position]->name, sought) == 0) return position;
    }
    return kNotFound;
  }
  // An ordinary lookup in the other mode sorts again, so alternating between modes costs one sort
  // per call.
  BuildIndex(caseSensitive);
  return SearchIndex(sought);
}

// The index must be below Count(). The entry is changed and made current only after all checks, so
// a throw leaves the previous current entry in place.
void ZipDirectory::OpenLocal(uint16_t index) {
  ZipEntryHeader& header = *headers_[index];
  store_->SwitchToVolume(header.volumeStart);
  uint64_t offset = header.localHeaderOffset;
  if (header.volumeStart == 0) offset += store_->ArchiveOffset();
  // Seeking a memory stream past its end would grow it.
  if (offset + ZipLocalHeader::kFixedSize > store_->Stream().Size()) Damaged();
  store_->Stream().SeekAbsolute(offset, true);

  uint8_t fixed[ZipLocalHeader::kFixedSize];
  store_->Read(fixed, sizeof(fixed), true);
  const uint16_t volume = store_->CurrentVolume();
  ZipLocalHeader local;
  if (!local.ParseFixed(fixed, sizeof(fixed))) Damaged();
  // Compares the low four flag bits, among them encryption (bit 0) and data descriptor (bit 3).
  if (!(checkMask & kCheckFlags) && (local.flags & 0xF) != (header.flags & 0xF)) Damaged();

  ZipBytes variable(size_t{local.nameLength} + local.extraLength);
  store_->Read(variable.data(), static_cast<uint32_t>(variable.size()), true);
  ZipExtraFields extra;
  if (!ParseZipExtraFields(variable.data() + local.nameLength, local.extraLength, extra)) {
    Damaged();
  }
  // Tested before the methods are compared, so AES is reported as such even if the two headers
  // disagree.
  if ((local.flags & kZipFlagEncrypted) && local.method == kZipMethodAes) {
    ThrowZipError(kZipErrorAes);
  }
  if (!(checkMask & kCheckMethod) && local.method != header.method) Damaged();
  // With a data descriptor the CRC and sizes follow the data, so the local header need not hold
  // them; CheckDataDescriptor compares them later.
  if (!(local.flags & kZipFlagDataDescriptor)) {
    if (!(checkMask & kCheckLocalCrc) && local.crc32 != header.crc32) Damaged();
    if (!(checkMask & kCheckSizes)) {
      // A local compressed size of zero is accepted as not filled in, but the uncompressed size
      // has to match exactly.
      if (local.compressedSize != 0 && local.compressedSize != header.compressedSize) Damaged();
      if (local.uncompressedSize != header.uncompressedSize) Damaged();
    }
  }
  if (store_->CurrentVolume() != volume) Damaged();

  header.localExtra = std::move(extra);
  header.localNameLength = local.nameLength;
  header.localFlags = local.flags;
  header.localCompressedSize = local.compressedSize;
  header.localUncompressedSize = local.uncompressedSize;
  current_ = &header;
}

// The store must stand right behind the entry's compressed data.
void ZipDirectory::CheckDataDescriptor() {
  if (!current_ || !(current_->flags & kZipFlagDataDescriptor)) return;
  uint8_t bytes[ZipDataDescriptor::kSignedSize];
  store_->Read(bytes, ZipDataDescriptor::kSize, false);
  size_t size = ZipDataDescriptor::kSize;
  // The signature is optional. Without it the 12 bytes read are the whole descriptor; with it,
  // four more complete the 16.
  if (ZipLoad32(bytes) == kZipDataDescriptorSignature) {
    store_->Read(bytes + ZipDataDescriptor::kSize, 4, false);
    size = ZipDataDescriptor::kSignedSize;
  }
  ZipDataDescriptor descriptor;
  if (!descriptor.Parse(bytes, size)) Damaged();
  if (descriptor.crc32 != current_->crc32 ||
      descriptor.compressedSize != current_->compressedSize ||
      descriptor.uncompressedSize != current_->uncompressedSize) {
    Damaged();
  }
}

void ZipDirectory::Write() {
  if (!info_ || info_->onDisk || !store_) return;
  ArchiveStream& stream = store_->Stream();
  const bool single = store_->SegmentState() == 0;
  if (single) {
    // Buffered data has to reach the stream first, or the directory offset taken from Tell would
    // be too small.
    store_->WriteOutBuffer();
    stream.SeekAbsolute(0, false);
  }
  uint16_t startVolume = store_->CurrentVolume();
  uint64_t directoryOffset = single ? stream.Tell() - store_->ArchiveOffset()
                                    : uint64_t{store_->BytesWritten()} + store_->BytesInBuffer();
  ProgressCallback* progress = nullptr;
  if (callbacks_) {
    auto it = callbacks_->find(kProgressSaveDirectory);
    if (it != callbacks_->end()) progress = it->second;
  }
  if (progress) {
    progress->kind = kProgressSaveDirectory;
    progress->Begin(L"", headers_.size());
  }
  uint32_t entriesOnVolume = 0;
  uint64_t directorySize = 0;
  for (size_t i = 0; i < headers_.size(); ++i) {
    ZipCentralHeader record;
    headers_[i]->ToCentral(record);
    ZipBytes bytes;
    if (!record.WriteTo(bytes)) ThrowZipError(kZipErrorTooLong);
    const uint16_t before = store_->CurrentVolume();
    store_->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
    // The end record counts only the entries on its own volume. With 5 headers and a change at i =
    // 3, the count restarts and ends at 2. If the very first header moves, the directory itself
    // starts at offset 0 of the new volume.
    if (store_->CurrentVolume() != before) {
      entriesOnVolume = 0;
      if (i == 0) {
        directoryOffset = 0;
        startVolume = store_->CurrentVolume();
      }
    }
    ++entriesOnVolume;
    directorySize += bytes.size();
    if (progress && !progress->Step(1)) break;
  }
  if (progress) progress->End();
  if (directoryOffset > 0xFFFFFFFFu || directorySize > 0xFFFFFFFFu) Damaged();

  ZipEndRecord end;
  end.directoryVolume = startVolume;
  end.totalEntries = static_cast<uint16_t>(headers_.size());
  end.directorySize = static_cast<uint32_t>(directorySize);
  end.directoryOffset = static_cast<uint32_t>(directoryOffset);
  end.comment = info_->comment;
  ZipBytes bytes;
  const uint16_t before = store_->CurrentVolume();
  // Reserving room may switch volumes, so it comes before the volume number is stored. The end
  // record then names the volume it really lands on, with no directory entries there after a
  // switch.
  store_->EnsureSpace(static_cast<uint32_t>(ZipEndRecord::kFixedSize + end.comment.size()));
  if (store_->CurrentVolume() != before) entriesOnVolume = 0;
  end.thisVolume = store_->CurrentVolume();
  end.volumeEntries = static_cast<uint16_t>(entriesOnVolume);
  if (!end.WriteTo(bytes)) ThrowZipError(kZipErrorTooLong);
  store_->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
  store_->WriteOutBuffer();

  info_->thisVolume = end.thisVolume;
  info_->directoryVolume = end.directoryVolume;
  info_->volumeEntries = end.volumeEntries;
  info_->totalEntries = end.totalEntries;
  info_->directorySize = end.directorySize;
  info_->directoryOffset = end.directoryOffset;
  info_->onDisk = true;
}

}  // namespace lumvel
