#pragma once

#include <httplib.h>

#include <string>

// The request target with the value of every session parameter (SID, sid) masked.
std::string MaskedTarget(const std::string &target);

// Writes one line per request to standard error; bodies (which carry passwords) are never written.
void LogRequest(const char *scheme, const httplib::Request &req, const httplib::Response &res);
