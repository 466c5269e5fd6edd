/*
 * Supplies the texts and parameter names of one entry point and runs the shared entry frame with
 * them, with the coincidence engine chosen at compile time as the template argument.
 */
#include "rawcorr_events/rawcorr_events.h"

#include "rawcorr_events/coincidence_correlogram.h"

namespace corrkit {

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// would otherwise be local to this source. Each %d in the texts needs exactly one int argument. A
// CorrelationWindow of 80 yields 2 * 80 + 1 = 161 bins, and the engine's Setup accepts windows
// from 1 to TrialLength inclusive: 10 of 10 passes, 11 of 10 and 0 of 10 set its error. Only a
// Normalize of exactly 1 divides by the reference events; 2 or -1 leaves raw counts.
const EntryProfile kRawcorrEventsProfile = {
    "RawcorrEvents",
    "Entry in classic cross-correlogram-BB function...\n",
    "Parameter number missmatch! RawcorrEvents expects 5 parameters! See below...\n"
    " \t\t1. CorrelationWindow\t- Integer Number; Scalar\t\t\t\t\t- The half size of the cross correlation window (eg. 80 for a cross correlation on the scale of -80..+80); use again the same units as the sampling of your time stamps\n"
    " \t\t2. TrialLength\t\t\t- Integer Number; Scalar\t\t\t\t\t- The size of the trial in units of your time stamps\n"
    " \t\t3. TimeStampsA\t\t\t- Vector of Integer Numbers: Time Stamps\t- The vector holding the time stamps of the first binary variable\n"
    " \t\t4. TimeStampsB\t\t\t- Vector of Integer Numbers: Time Stamps\t- The vector holding the time stamps of the second binary variable\n"
    " \t\t5. Normalize\t\t\t- Integer Number; Scalar\t\t\t\t\t- Set to 1 if you want to normalize the correlogram or to 0 otherwise\n"
    " \t\t",
    {{"CorrelationWindow", "Correlation window: %d\n"},
     {"TrialLength", "Trial length: %d\n"},
     {nullptr, nullptr}},
    {"TimeStampsA", "Time stamps for the first binary variable: %d\n"},
    {"TimeStampsB", "Time stamps for the second binary variable: %d\n"},
    "Normalize",
    "Erroneous parameters in the input... The cross-correlation computation cannot proceed.\n"
    "Please check that the CorrelationWindow <= TrialLength\n",
    "Classical cross-correlogram computed successfully!\n",
};

// The plugin entry stores this function's address, so the signature has to stay in step with that
// table.
Outcome RunRawcorrEvents(Host& host) {
  return RunEntryFrame<CoincidenceCorrelogram>(kRawcorrEventsProfile, host);
}

}  // namespace corrkit
