#pragma once

#include <cstdint>
#include <memory>

#include "batch/fft_layout.h"
#include "batch/plan.h"
#include "batch/runner.h"
#include "corrkit/corrkit.h"

// The lagged-product correlogram of two sampled channels through Fourier
// transforms, for wide windows, where the direct sum costs 2W + 1 products
// per sample and a transform about log2 of its length.
//
// Per trial, both channels' samples (as the direct method sees them: float32
// as they are, float64 rounded to float32) are taken in double precision,
// zero-padded and transformed (FFTW, real to complex); the cross spectrum
// conj(A) B is summed over the trials in their order, and one inverse
// transform per transform length gives every lag -W..W at once. A trial
// longer than a few times 2W is transformed in pieces, each with the W
// samples of B on either side of it, which keeps the transforms short
// (faster per sample, and in the caches) and the memory bounded whatever
// the trial length. Pair counts and the four normalisations are those of
// the direct method, in double.
//
// Every channel's transforms serve a whole tile of pairs at once (the
// observed correlograms); surrogates, which pair different trials, take
// their pairs one by one through the runner. Both sum every pair's cross
// spectra in the same order, so the tiling, and with it the thread count,
// changes no bit.
//
// Not the direct method's bits: the sums are exact up to the rounding of
// the transforms. That rounding is bounded by the norms of the signals
// (within a small multiple of the double epsilon times the sum over the
// trials of |A| |B|), so a lag's error is a small multiple of the double
// epsilon times the sum of its absolute products wherever most samples
// take part in the lag. The plans are made once per length with
// FFTW_ESTIMATE, whose choice of algorithm follows from the length and not
// from timings, and are shared by all threads. FFTW's planner keeps one
// state per process: another part of the program that plans FFTW
// transforms must not do so on another thread while a call runs.

namespace corrkit::batch {

// A runner of the lagged-product method through FFTs, one pair and one
// trial pairing at a time; with `raw`, Finish leaves the raw sums (for
// per-trial rows).
std::unique_ptr<CorrelogramRunner> MakeFftRunner(const Plan& plan, bool raw);

// Whether the process already holds the transforms of `length` points:
// FFTW's plans are made once per length and live as long as the process
// (counted in WorkingBytes while they are not made yet).
bool FftTransformsMade(std::int64_t length);
// Whether it holds any (FFTW's planner then exists too).
bool FftAnyTransformsMade();

// Every pair's observed correlogram (and with keep_trials each trial's
// rows), in tiles of pairs over the plan's threads.
void RunFftTiles(const Plan& plan, const Outputs& out, const RunOptions& run,
                 double progress_share);

}  // namespace corrkit::batch
