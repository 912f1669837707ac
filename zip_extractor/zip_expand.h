// Expanding one ZIP member's data: stored (method 0) or DCL Implode (method 10).
//
// The member's bytes are pulled from the file in pieces, decoded and handed to a sink, so
// memory use does not depend on the member's size. The expanded data must be exactly the
// recorded uncompressed size; a recorded CRC-32 other than 0 must match. A CRC-32 field of
// 0 is taken as "not recorded" (our archive extractor writes its wrappers that way, since
// it never expands the data), so such members are checked by their size alone.
//
// Example: a method-10 member with data 00 04 82 24 25 8F 80 7F, uncompressed size 13 and
// CRC-32 0 expands to "AIAIAIAIAIAIA"; with uncompressed size 12 it fails with
// kStreamInvalid (stream detail kOutputTooLarge).
#pragma once

#include <cstdint>

#include "dcl_implode/dcl_explode.h"
#include "zip_extractor/zip_reader.h"

namespace ql::zip {

struct ExpandResult {
  MemberStatus status = MemberStatus::kOk;
  dcl::ExplodeStatus stream = dcl::ExplodeStatus::kOk;  // the decoder's word when status is kStreamInvalid
  uint64_t written = 0;
};

// Expands a member that passed CheckMember and LocateMemberData. `exploder` is reused
// across members so its buffer is allocated once.
ExpandResult ExpandMember(RandomAccess& file, const ZipMember& member, uint64_t dataOffset, dcl::ByteSink& sink,
                          dcl::Exploder& exploder);

}  // namespace ql::zip
