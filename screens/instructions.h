// Menu option 1: the illustrated instructions page.
#pragma once

void show_instructions();
