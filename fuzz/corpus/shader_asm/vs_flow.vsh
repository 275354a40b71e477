vs_2_x
dcl_position0 v0
defi i0, 4, 1, 1, 0
defb b0, true
mov r0, c16
loop aL, i0
add r0, r0, c[aL + 8]
break_gt r0.x, c0.x
endloop
if b0
call l1
endif
m4x4 oPos, v0, c0
mov oT0, r0
ret
label l1
mova a0.xy, v0
mov oD0, c[a0.y + 3]
sincos r1.xy, c5.x, c6, c7
ret
