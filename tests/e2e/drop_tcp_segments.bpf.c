// A traffic-control filter for an Ethernet link (a veth end) that drops
// about 30 % of the IPv4 TCP segments it sees and passes everything else:
// a link that is alive but lossy. Built with clang -target bpf, loaded with
// tc (clsact, direct-action).
#include <linux/bpf.h>
#include <linux/if_ether.h>
#include <linux/in.h>
#include <linux/ip.h>
#include <linux/pkt_cls.h>

static unsigned int (*get_prandom_u32)(void) = (void*)BPF_FUNC_get_prandom_u32;

__attribute__((section("tc"), used)) int drop_tcp_segments(struct __sk_buff* skb)
{
    void* data = (void*)(long)skb->data;
    void* end = (void*)(long)skb->data_end;
    struct ethhdr* eth = data;
    struct iphdr* ip = (void*)(eth + 1);
    if ((void*)(ip + 1) > end || eth->h_proto != __builtin_bswap16(ETH_P_IP) || ip->protocol != IPPROTO_TCP)
        return TC_ACT_OK;
    return get_prandom_u32() % 100 < 30 ? TC_ACT_SHOT : TC_ACT_OK;
}

char _license[] __attribute__((section("license"), used)) = "GPL";
