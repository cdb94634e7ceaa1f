// Menu option 2: the start-parameter entry.
#pragma once

double read_number(const char* line);
void enter_start_parameters();
