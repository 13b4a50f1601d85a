/* A sound card's mixer without a sound card: an ALSA control plugin whose
 * controls live in a small text file named by the configuration ("state").
 * Every process that opens it (the tests, amixer) sees the same values, and
 * a change written by one reaches the others as a control event through an
 * inotify descriptor on the file's folder. Its controls are those of a
 * classic codec: master playback, capture, two capture sources and the
 * capture-source selector. */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <errno.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

enum
{
    kInteger,
    kBoolean,
    kEnumerated
};

struct element
{
    const char* name;
    int kind;
    unsigned count;
    long minimum, maximum;
    long initial;
};

// clang-format off
static const struct element kElements[] = {
    {"Master Playback Volume", kInteger, 2, 0, 87, 40},
    {"Master Playback Switch", kBoolean, 2, 0, 1, 1},
    {"Capture Volume", kInteger, 2, 0, 63, 30},
    {"Capture Switch", kBoolean, 2, 0, 1, 1},
    {"Mic Capture Volume", kInteger, 1, 0, 31, 20},
    {"Line Capture Volume", kInteger, 2, 0, 31, 10},
    {"Capture Source", kEnumerated, 1, 0, 1, 1},
};
// clang-format on
static const char* const kSources[] = {"Mic", "Line"};
#define ELEMENTS (sizeof kElements / sizeof kElements[0])
#define MAX_VALUES 2

struct virtual_mixer
{
    snd_ctl_ext_t ext;
    char path[4096];
    long seen[ELEMENTS][MAX_VALUES];
};

static int load(struct virtual_mixer* m, long values[ELEMENTS][MAX_VALUES])
{
    FILE* f = fopen(m->path, "r");
    if (!f)
        return -errno;
    for (size_t e = 0; e < ELEMENTS; ++e)
        for (unsigned c = 0; c < kElements[e].count; ++c)
            if (fscanf(f, "%ld", &values[e][c]) != 1) {
                fclose(f);
                return -EIO;
            }
    fclose(f);
    return 0;
}

static int store(struct virtual_mixer* m, long values[ELEMENTS][MAX_VALUES])
{
    char temp[4200];
    snprintf(temp, sizeof temp, "%s.%d", m->path, (int)getpid());
    FILE* f = fopen(temp, "w");
    if (!f)
        return -errno;
    for (size_t e = 0; e < ELEMENTS; ++e) {
        for (unsigned c = 0; c < kElements[e].count; ++c)
            fprintf(f, "%ld ", values[e][c]);
        fputc('\n', f);
    }
    if (fclose(f) != 0 || rename(temp, m->path) != 0)
        return -errno;
    return 0;
}

static int elem_count(snd_ctl_ext_t* ext)
{
    (void)ext;
    return ELEMENTS;
}

static int elem_list(snd_ctl_ext_t* ext, unsigned offset, snd_ctl_elem_id_t* id)
{
    (void)ext;
    if (offset >= ELEMENTS)
        return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, kElements[offset].name);
    return 0;
}

static snd_ctl_ext_key_t find_elem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id)
{
    (void)ext;
    const char* name = snd_ctl_elem_id_get_name(id);
    for (size_t e = 0; e < ELEMENTS; ++e)
        if (strcmp(name, kElements[e].name) == 0)
            return e;
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

static int get_attribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned* acc, unsigned* count)
{
    (void)ext;
    if (key >= ELEMENTS)
        return -EINVAL;
    const int types[] = {SND_CTL_ELEM_TYPE_INTEGER, SND_CTL_ELEM_TYPE_BOOLEAN, SND_CTL_ELEM_TYPE_ENUMERATED};
    *type = types[kElements[key].kind];
    *acc = SND_CTL_EXT_ACCESS_READWRITE;
    *count = kElements[key].count;
    return 0;
}

static int get_integer_info(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* imin, long* imax, long* istep)
{
    (void)ext;
    if (key >= ELEMENTS)
        return -EINVAL;
    *imin = kElements[key].minimum;
    *imax = kElements[key].maximum;
    *istep = 1;
    return 0;
}

static int get_enumerated_info(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned* items)
{
    (void)ext;
    (void)key;
    *items = 2;
    return 0;
}

static int get_enumerated_name(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned item, char* name,
                               size_t max)
{
    (void)ext;
    (void)key;
    if (item >= 2)
        return -EINVAL;
    snprintf(name, max, "%s", kSources[item]);
    return 0;
}

static int read_values(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* out)
{
    struct virtual_mixer* m = ext->private_data;
    long values[ELEMENTS][MAX_VALUES];
    int err = load(m, values);
    if (err < 0 || key >= ELEMENTS)
        return err < 0 ? err : -EINVAL;
    for (unsigned c = 0; c < kElements[key].count; ++c)
        out[c] = values[key][c];
    return 0;
}

static int write_values(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, const long* in)
{
    struct virtual_mixer* m = ext->private_data;
    long values[ELEMENTS][MAX_VALUES];
    int err = load(m, values);
    if (err < 0 || key >= ELEMENTS)
        return err < 0 ? err : -EINVAL;
    int changed = 0;
    for (unsigned c = 0; c < kElements[key].count; ++c) {
        if (in[c] < kElements[key].minimum || in[c] > kElements[key].maximum)
            return -EINVAL;
        changed |= values[key][c] != in[c];
        values[key][c] = in[c];
    }
    if (!changed)
        return 0;
    err = store(m, values);
    return err < 0 ? err : 1;
}

static int read_integer(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    return read_values(ext, key, value);
}

static int write_integer(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    return write_values(ext, key, value);
}

static int read_enumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned* items)
{
    long v[MAX_VALUES];
    int err = read_values(ext, key, v);
    if (err == 0)
        items[0] = (unsigned)v[0];
    return err;
}

static int write_enumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned* items)
{
    long v[MAX_VALUES] = {(long)items[0], 0};
    return write_values(ext, key, v);
}

static void subscribe_events(snd_ctl_ext_t* ext, int subscribe)
{
    (void)ext;
    (void)subscribe;
}

/* One changed element per call, as the values in the file now differ from
 * those last reported; -EAGAIN once all are told. */
static int read_event(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned* event_mask)
{
    struct virtual_mixer* m = ext->private_data;
    char buffer[4096];
    while (read(ext->poll_fd, buffer, sizeof buffer) > 0)
        ;
    long values[ELEMENTS][MAX_VALUES];
    if (load(m, values) < 0)
        return -EAGAIN;
    for (size_t e = 0; e < ELEMENTS; ++e) {
        if (memcmp(values[e], m->seen[e], sizeof(long) * kElements[e].count) == 0)
            continue;
        memcpy(m->seen[e], values[e], sizeof values[e]);
        snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
        snd_ctl_elem_id_set_name(id, kElements[e].name);
        *event_mask = SND_CTL_EVENT_MASK_VALUE;
        return 1;
    }
    return -EAGAIN;
}

static void close_mixer(snd_ctl_ext_t* ext)
{
    struct virtual_mixer* m = ext->private_data;
    close(ext->poll_fd);
    free(m);
}

static const snd_ctl_ext_callback_t kCallbacks = {
    .close = close_mixer,
    .elem_count = elem_count,
    .elem_list = elem_list,
    .find_elem = find_elem,
    .get_attribute = get_attribute,
    .get_integer_info = get_integer_info,
    .get_enumerated_info = get_enumerated_info,
    .get_enumerated_name = get_enumerated_name,
    .read_integer = read_integer,
    .read_enumerated = read_enumerated,
    .write_integer = write_integer,
    .write_enumerated = write_enumerated,
    .subscribe_events = subscribe_events,
    .read_event = read_event,
};

SND_CTL_PLUGIN_DEFINE_FUNC(quillon_virtual)
{
    (void)root;
    const char* state = NULL;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0)
            continue;
        if (strcmp(id, "state") == 0 && snd_config_get_string(n, &state) >= 0)
            continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (!state || strlen(state) >= sizeof(((struct virtual_mixer*)0)->path)) {
        SNDERR("state file missing");
        return -EINVAL;
    }
    struct virtual_mixer* m = calloc(1, sizeof *m);
    if (!m)
        return -ENOMEM;
    snprintf(m->path, sizeof m->path, "%s", state);
    long values[ELEMENTS][MAX_VALUES];
    if (load(m, values) < 0) {
        for (size_t e = 0; e < ELEMENTS; ++e)
            for (unsigned c = 0; c < MAX_VALUES; ++c)
                values[e][c] = kElements[e].initial;
        int err = store(m, values);
        if (err < 0) {
            free(m);
            return err;
        }
    }
    memcpy(m->seen, values, sizeof values);

    char folder[4096];
    snprintf(folder, sizeof folder, "%s", state);
    m->ext.poll_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m->ext.poll_fd < 0 ||
        inotify_add_watch(m->ext.poll_fd, dirname(folder), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        int err = -errno;
        if (m->ext.poll_fd >= 0)
            close(m->ext.poll_fd);
        free(m);
        return err;
    }
    m->ext.version = SND_CTL_EXT_VERSION;
    m->ext.card_idx = 0;
    snprintf(m->ext.id, sizeof m->ext.id, "Virtual");
    snprintf(m->ext.driver, sizeof m->ext.driver, "Virtual");
    snprintf(m->ext.name, sizeof m->ext.name, "Virtual mixer");
    snprintf(m->ext.longname, sizeof m->ext.longname, "Virtual mixer for tests");
    snprintf(m->ext.mixername, sizeof m->ext.mixername, "Virtual mixer");
    m->ext.callback = &kCallbacks;
    m->ext.private_data = m;
    int err = snd_ctl_ext_create(&m->ext, name, mode);
    if (err < 0) {
        close(m->ext.poll_fd);
        free(m);
        return err;
    }
    *handlep = m->ext.handle;
    return 0;
}

SND_CTL_PLUGIN_SYMBOL(quillon_virtual);
