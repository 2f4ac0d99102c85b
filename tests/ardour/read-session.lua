-- Opens a saved session headless and prints the values its track's first plug-in holds after the restore;
-- with "save" first among the indices, saves the session again before it closes.
-- Usage: ardour7-lua read-session.lua SESSION_DIR SESSION_NAME [save] INDEX ...
io.stdout:setvbuf("no")
local dir, name = arg[1], arg[2]
ARDOUR.config():set_hide_dummy_backend(false)
if AudioEngine:set_backend("None (Dummy)", "", "") == nil or AudioEngine:start(false) ~= 0 then
  print("ERROR: the audio engine did not start")
  quit()
end
local s = load_session(dir, name)
if s == nil then
  print("ERROR: cannot load session " .. dir)
  quit()
end
local track = s:route_by_name("Echo")
local plugin = track:nth_plugin(0)
if plugin:isnil() then
  print("ERROR: the track has no plug-in")
  quit()
end
local save = false
for a = 3, #arg do
  if arg[a] == "save" then
    save = true
  else
    local index = tonumber(arg[a])
    print(string.format("VALUE %d %.9g", index, ARDOUR.LuaAPI.get_processor_param(plugin, index)))
  end
end
if save then
  s:save_state("", false, false, false, false, false)
  print("OK: session saved again")
end
close_session()
