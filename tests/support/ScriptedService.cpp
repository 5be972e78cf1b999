/*
 * Runs an HTTP server on its own thread and answers GET and POST requests from a table of canned
 * replies. Reply fills the table and Answer, on the server's side, records the request and looks
 * its path up, so a reply must be set before the request that needs it. One mutex guards
 * everything the test thread and the handlers share.
 */
#include "ScriptedService.h"

ScriptedService::ScriptedService()
{
    server.Post(".*", [this](const httplib::Request &req, httplib::Response &res) { Answer(req, res); });
    server.Get(".*", [this](const httplib::Request &req, httplib::Response &res) { Answer(req, res); });
    // Binding comes before the thread starts, so port is fixed by the time Base() can be called.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedService::~ScriptedService()
{
    {
        // Changed under the mutex, so that a waiting Answer cannot test stopping, miss the change
        // and then sleep through the notification.
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all(); // delayed replies end now
    server.stop();
    thread.join();
}

QString ScriptedService::Base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

void ScriptedService::Reply(const std::string &path, const std::string &body, int status,
                            const std::string &contentType, std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex);
    replies[path] = {status, body, contentType, delay};
}

std::vector<std::string> ScriptedService::Requests() const
{
    std::lock_guard lock(mutex);
    return requests;
}

int ScriptedService::Count(const std::string &path) const
{
    std::lock_guard lock(mutex);
    const auto it = counts.find(path);
    return it == counts.end() ? 0 : it->second;
}

std::string ScriptedService::LastBody() const
{
    std::lock_guard lock(mutex);
    return lastBody;
}

void ScriptedService::Answer(const httplib::Request &req, httplib::Response &res)
{
    std::unique_lock lock(mutex);
    std::string target = req.path;
    // The query is rebuilt from the parsed parameters, which are sorted by key and already
    // decoded: "/a?y=2&x=1" is recorded as "/a?x=1&y=2".
    if (!req.params.empty()) {
        target += "?";
        for (const auto &[key, value] : req.params)
            target += key + "=" + value + "&";
        target.pop_back();
    }
    requests.push_back(req.method + " " + target);
    ++counts[req.path];
    lastBody = req.body;
    const auto reply = replies.find(req.path);
    if (reply == replies.end()) {
        res.status = 404;
        return;
    }
    // Copied because the wait releases the mutex, and Reply may replace the entry meanwhile.
    const Canned canned = reply->second;
    wake.wait_for(lock, canned.delay, [this] { return stopping; });
    res.status = canned.status;
    res.set_content(canned.body, canned.contentType);
}
