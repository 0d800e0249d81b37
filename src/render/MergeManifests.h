#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace mailsheet::render {

// Checks the manifests of a sharded run in folder against the job list (the
// sorted, de-duplicated list the shards split): every job in exactly one
// manifest, rendered, and (when verify) its PDF beside the manifest still of
// the size and SHA-256 recorded. Reads the manifests of `shards` shards, or,
// when 0, of the one shard count found there. Writes each missing,
// duplicate, failed, unexpected, conflicting or mismatched job, each missing
// PDF (and each missing manifest) to err and a one-line summary to out.
// Returns the exit status: 0 when every job is rendered and in place, 1 when
// not, 2 when the manifests of several shard counts are there and shards
// does not say which. Throws Error for a manifest that cannot be read.
int mergeManifests(const std::string& folder, const std::vector<std::string>& list, int shards, bool verify,
                   std::ostream& out, std::ostream& err);

} // namespace mailsheet::render
