#pragma once
// Shared helpers of the test programs (local servers, captured Io, temporary directories).
