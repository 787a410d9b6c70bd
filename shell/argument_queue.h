// Filling the argument queue; handlers only take from it (next_argument).
#pragma once

// Empties the queue.
void clear_arguments();
// Appends a word at the back: 1, or 0 when the queue is full and the word
// is dropped.
int add_argument(char* word);
