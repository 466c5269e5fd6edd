/*
 * Supplies the wording for one entry point and runs it by handing that wording, the host and the
 * engine type to a shared entry frame, whose outcome goes back to the caller unchanged.
 */
#include "rawcorr_analog/rawcorr_analog.h"

#include "rawcorr_analog/lagged_product_correlogram.h"

namespace corrkit {

// Values bind to the profile's fields by position, so their order must follow the struct. The
// header's extern declaration gives this const object external linkage. Each %d needs exactly one
// int argument. The null pair fills a slot for which this entry has no parameter. For flags 1, 2
// and 3, a sum of 15 over 4 pairs, with 6 pairs at lag 0, becomes 2.5, 22.5 and 3.75.
const EntryProfile kRawcorrAnalogProfile = {
    "RawcorrAnalog",
    "Entry in classic cross-correlogram-CC function...\n",
    "Parameter number missmatch! RawcorrAnalog expects 5 parameters! See below...\n"
    " \t\t1. CorrelationWindow\t- Integer Number; Scalar\t\t\t\t\t- The half size of the cross correlation window (eg. 80 for a cross correlation on the scale of -80..+80); use again the same units as the sampling of your time stamps\n"
    " \t\t2. TrialLength\t\t\t- Integer Number; Scalar\t\t\t\t\t- The size of the trial in units of your time stamps\n"
    " \t\t3. SamplesA\t\t\t\t- Vector of Double Numbers: Samples\t\t\t- The vector holding the samples of the first signal\n"
    " \t\t4. SamplesB\t\t\t\t- Vector of Double Numbers: Samples\t\t\t- The vector holding the samples of the second signal\n"
    " \t\t5. NormalizeFlag\t\t- Integer Number; Scalar\t\t\t\t\t- Flag that decides how to normalize the correlogram: 0 -unnormalized, biased; 1 - normalized, biased; 2 - unnormalized, unbiased; 3 - normalized, unbiased\n"
    " \t\t",
    {{"CorrelationWindow", "Correlation window: %d\n"},
     {"TrialLength", "Trial length: %d\n"},
     {nullptr, nullptr}},
    {"SamplesA", "Samples for the first signal: %d\n"},
    {"SamplesB", "Samples for the second signal: %d\n"},
    "NormalizeFlag",
    "Erroneous parameters in the input... The cross-correlation computation cannot proceed.\n"
    "Please check that the CorrelationWindow <= TrialLength\n",
    "Classical cross-correlogram computed successfully!\n",
};

Outcome RunRawcorrAnalog(Host& host) {
  return RunEntryFrame<LaggedProductCorrelogram>(kRawcorrAnalogProfile, host);
}

}  // namespace corrkit
