#pragma once

// The constants in which the six entry points differ. Each plug-in defines one
// EntryProfile; its engine class supplies the shape (number of leading scalars
// and result rows, element types of the two vectors).

namespace corrkit {

struct ArgumentText {
  const char* name;  // as in the help text, used in refusal messages
  const char* echo;  // echo format with one %d; unused for the flag
};

struct EntryProfile {
  const char* function_name;
  const char* entry_message;
  const char* help_text;
  // Leading scalars in argument order: 3 for the scaled plug-ins (S, W, T),
  // 2 for the classic ones (W, T); only the first Engine::kLeadingScalars
  // entries are used.
  ArgumentText scalars[3];
  ArgumentText first_vector;
  ArgumentText second_vector;
  const char* flag_name;
  const char* error_message;
  const char* success_message;
};

}  // namespace corrkit
