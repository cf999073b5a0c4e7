#pragma once

// The status line's text of each stage, as both front ends show it.

#include "job/job_request.h"

// "1. Make avi..." to "5. Make complete".
const char* StageText(Stage stage);
