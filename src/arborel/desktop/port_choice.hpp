// The port of the desktop server: the stable port 8021 when it is free, so
// that the window's browser storage (which belongs to the page's origin, port
// included) is found again at each run; else a port the system gives.
#pragma once

#include <string_view>

namespace arborel::desktop {

// The one interface on which ports are probed and the server listens.
inline constexpr std::string_view LOCAL_HOST = "127.0.0.1";
// The stable port of the desktop server.
inline constexpr int DESKTOP_PORT = 8021;

// Whether an IPv4 TCP socket can be bound to 127.0.0.1:`port` now. The probe
// sets SO_REUSEADDR, so a port held only by connections of an earlier run that
// wait out their TIME_WAIT counts as free, while a port that another socket is
// bound to or listens on (this system does not let a second socket listen on
// it) counts as taken, as does one refused for lack of rights. The probe socket
// is closed before returning. Throws std::system_error when no socket can be
// created.
bool is_port_free(int port);

// A free port that the system assigns on 127.0.0.1 (binding port 0); the socket
// is closed before returning. Throws std::system_error on any failure.
int system_assigned_port();

// DESKTOP_PORT when free, writing nothing; otherwise a port from
// system_assigned_port(), after reporting "Port 8021 occupé, utilisation du
// port <port> (préférences de la fenêtre non retrouvées).". Throws as above.
int choose_port();

// The same rule with another preferred port (the message names that one).
int choose_port(int preferred_port);

}  // namespace arborel::desktop
